#pragma once
// A short notice in the window's title ("QOR - screenshot qor-....png"):
// shown for a few seconds, then the title alone again. The host asks for
// the title whenever it wakes and sleeps no longer than the notice lasts.
#include <limits>
#include <string>

namespace qor {

class TitleNotice {
 public:
  void show(std::string text, double now, double seconds) {
    text_ = std::move(text);
    endsAt_ = now + seconds;
  }
  // The title to show at `now`.
  std::string titleAt(const std::string& title, double now) const {
    return active(now) ? title + " - " + text_ : title;
  }
  bool active(double now) const { return !text_.empty() && now < endsAt_; }
  const std::string& text() const { return text_; }
  // When the title changes next (infinity when no notice is shown).
  double endsAt() const {
    return text_.empty() ? std::numeric_limits<double>::infinity() : endsAt_;
  }
  // Forgets an ended notice; true when one ended.
  bool expire(double now) {
    if (text_.empty() || now < endsAt_) return false;
    text_.clear();
    return true;
  }

 private:
  std::string text_;
  double endsAt_ = 0;
};

}  // namespace qor
