#pragma once
// What a program does when the connection to its display is lost (the X
// server crashed, a remote desktop closed): the editor writes its rescue
// file, the game its recording's last line. The window host runs it once,
// on the thread that noticed, before the program ends with status 1 and a
// message. There is one display connection a process, so one action: the
// last one set (the handler that runs it can reach nothing else).
#include <functional>

namespace qor {

void setDisplayLostAction(std::function<void()> action);
// Runs the action set (once; later calls do nothing).
void runDisplayLostAction();

}  // namespace qor
