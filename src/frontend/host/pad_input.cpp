/*
 * Turns button changes and stick positions into key texts appended to the caller's list. The d-pad
 * and the stick each keep a held direction and a due time: hold() types a new direction at once,
 * and tick() adds the repeats that nextRepeat() announces.
 */
#include "frontend/host/pad_input.h"

#include <algorithm>
#include <cstdlib>

namespace qor {

std::optional<PadButton> stickDirection(int x, int y) {
  const int ax = std::abs(x), ay = std::abs(y);
  // The limit itself is still dead: 12000 holds nothing, 12001 does.
  if (std::max(ax, ay) <= kPadStickDeadZone) return std::nullopt;
  // A tie goes to the vertical axis: (20000, 20000) is Down.
  if (ax > ay) return x < 0 ? PadButton::Left : PadButton::Right;
  return y < 0 ? PadButton::Up : PadButton::Down;
}

void PadInput::keysOf(PadButton b, std::vector<std::string>& out) const {
  const PadMapping& m = padMapping(b);
  // Stays null for the play key, which Walk uses at a prompt too.
  const std::vector<std::string>* keys = nullptr;
  if (prompt_.open()) {
    switch (m.atPrompt) {
      case PadAtPrompt::Yes:
        keys = &prompt_.yes;
        break;
      case PadAtPrompt::No:
        keys = &prompt_.no;
        break;
      case PadAtPrompt::Walk:
        break;
      case PadAtPrompt::Nothing:
        return;
    }
  }
  if (keys) {
    out.insert(out.end(), keys->begin(), keys->end());
  } else if (!m.playKey.empty()) {
    out.emplace_back(m.playKey);
  }
}

void PadInput::hold(Held& h, std::optional<PadButton> dir, double t,
                    std::vector<std::string>& out) {
  // An unchanged direction keeps its due time, so repeated stick reports don't restart the delay.
  if (dir == h.dir) return;
  h.dir = dir;
  if (!dir) return;
  keysOf(*dir, out);  // a push steps at once
  h.next = t + kPadRepeatDelay;
}

void PadInput::button(PadButton b, bool down, double t, std::vector<std::string>& out) {
  if (!padMapping(b).repeats) {
    if (down) keysOf(b, out);
    return;
  }
  // Erasing first keeps a button from being listed twice.
  std::erase(dpadDown_, b);
  if (down) dpadDown_.push_back(b);
  // The d-pad holds the last of its buttons pressed that is still down; a
  // release that uncovers an earlier one holds that without a step.
  const std::optional<PadButton> dir =
      dpadDown_.empty() ? std::nullopt : std::optional<PadButton>(dpadDown_.back());
  if (!down && dir) {
    // The due time stays, so repeats go on at the same pace.
    dpad_.dir = dir;
    return;
  }
  hold(dpad_, dir, t, out);
}

void PadInput::stick(int x, int y, double t, std::vector<std::string>& out) {
  hold(stick_, stickDirection(x, y), t, out);
}

void PadInput::tick(double t, std::vector<std::string>& out) {
  for (Held* h : {&dpad_, &stick_}) {
    if (!h->dir) continue;
    // A host that looked late types the repeats it missed, a few at most.
    for (int n = 0; h->next <= t && n < 4; ++n) {
      keysOf(*h->dir, out);
      h->next += 1.0 / kPadRepeatRate;
    }
    // Drops the rest of a backlog: due at 1.0 and looked at 2.0, four are typed and the next waits
    // until about 2.09.
    if (h->next <= t) h->next = t + 1.0 / kPadRepeatRate;
  }
}

std::optional<double> PadInput::nextRepeat() const {
  std::optional<double> next;
  for (const Held* h : {&dpad_, &stick_})
    if (h->dir) next = next ? std::min(*next, h->next) : h->next;
  return next;
}

void PadInput::releaseAll() {
  // The prompt's keys stay set.
  dpad_ = {};
  stick_ = {};
  dpadDown_.clear();
}

}  // namespace qor
