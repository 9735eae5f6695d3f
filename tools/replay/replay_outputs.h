#pragma once
// qor-replay's commands that replay a recording: verify, gif, video, cast.
#include <string>
#include <vector>

namespace qor {

int verifyCommand(const std::vector<std::string>& args);
int gifCommand(const std::vector<std::string>& args);
int videoCommand(const std::vector<std::string>& args);
int castCommand(const std::vector<std::string>& args);

}  // namespace qor
