#pragma once
// Key scripts for the headless host: printable characters stand for
// themselves, {Enter} {Esc} {Bksp} {Tab} {Up} {Down} {Left} {Right} {Home}
// {End} {PgUp} {PgDn} {Ins} {Del} {F1}..{F10} name keys, {{ and }} are
// braces, {Space} is the space bar, {#N} is the one-byte key of code N and
// {#0,N} the extended key of scan code N, and {wait S} lets S seconds pass
// before the next key.
#include <optional>
#include <string>
#include <vector>

namespace qor {

struct ScriptKey {
  double waitBefore = 0;  // seconds of {wait} before this key
  std::string key;        // the key text the PC gives
};

struct KeyScript {
  std::vector<ScriptKey> keys;
  double trailingWait = 0;  // {wait} after the last key
};

// Parses a script; on failure returns nothing and sets `error` to a message
// that names the 1-based position.
std::optional<KeyScript> parseKeyScript(const std::string& text, std::string& error);

// Reads a script one key at a time, as a run wants its keys, so a long
// script keeps no more than its text.
class KeyScriptReader {
 public:
  explicit KeyScriptReader(std::string text) : text_(std::move(text)) {}
  // The next key; false at the end, or with `error` set (as parseKeyScript
  // sets it; nothing more is read then).
  bool next(ScriptKey& key, std::string& error);
  // The {wait} after the last key, once next() has said there is no more.
  double trailingWait() const { return pendingWait_; }

 private:
  std::string text_;
  size_t i_ = 0;
  double pendingWait_ = 0;
};

// The notation of one key text, as parseKeyScript reads it back: a
// printable character, a {Name}, {{, }}, {Space} or {#N} / {#0,N}.
std::string keyScriptName(const std::string& key);

// The longest key script file read (a script of a day's play is far shorter).
inline constexpr size_t kMaxKeyScriptBytes = 16u << 20;

// Reads a key script file into `text`: a regular file only (a folder, FIFO,
// socket or device is refused without waiting on it), at most
// kMaxKeyScriptBytes. False with `error` set (one line) otherwise.
bool readKeyScriptFile(const std::string& path, std::string& text, std::string& error);

}  // namespace qor
