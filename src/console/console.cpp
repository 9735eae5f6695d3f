/*
 * Carries out a text-mode program's screen, keyboard, clock, file, interrupt and sound requests on
 * top of a Host. Output changes cells of the active page and marks the visible page dirty;
 * present() hands the picture to the host, and each wait calls it first, so the screen is up to
 * date before the program sleeps. A shared activity count links drawing, sound and keys to
 * pollKey(), which sleeps only if nothing has happened since the last empty poll. Arguments out of
 * range end in fatalError(), which prints a report, waits for a key and leaves by throwing
 * ProgramExit.
 */
#include "console/console.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "console/joined.h"
#include "console/number_format.h"
#include "console/paths.h"
#include "console/rounding.h"
#include "console/text_controls.h"

namespace qor {

namespace {

// One music tick of the speaker's timer: a short wait while the queue is full.
constexpr double kMusicTickSeconds = 2048.0 / 1193180.0;

// Codes without a case of their own get the default text, so a new error number can be raised
// before it has a message here.
const char* errorMessage(int n) {
  switch (n) {
    case 5:
      return "Illegal function call";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 57:
      return "Device I/O error";
    case 63:
      return "Bad record number";
    case 64:
      return "Bad file name";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

// The timer tick of the day a time of day falls in.
long tickOfDay(double tod) {
  // The remainder folds a time at or past midnight back into the day; a negative time gives tick
  // 0.
  const long ticks = static_cast<long>(std::floor(tod * kTimerHz)) % kTicksPerDay;
  return ticks < 0 ? 0 : ticks;
}

// Only the low 16 bits are shown: 0x12345 gives "2345".
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
  return buf;
}

}  // namespace

// The mixer is built on the speaker, so the speaker must exist first. The hooks capture this: the
// speaker waits through idleFor(), which presents the screen and takes in keys, and its errors,
// like the processor's, become error 5.
Console::Console(Host& host, std::vector<std::string> args)
    : host_(host), args_(std::move(args)), cpu_([this] { fatalError(5); }) {
  CpuRegisters& regs = cpu_.regs();
  regs.ds = regs.es = regs.ss = regs.cs = kDataSegment;
  regs.sp = kStackTop;
  regs.flags = flag::kAlways | flag::kInterrupt;
  for (auto& page : screen_.pages)
    for (auto& row : page) row.fill(Cell{32, 7});
  speaker_ = std::make_unique<Speaker>(
      Speaker::Hooks{[this] { idleFor(kMusicTickSeconds); }, [this] { fatalError(5); }});
  mixer_ = std::make_unique<Mixer>(*speaker_);
  // The host holds a plain pointer to the mixer, which this object owns; the destructor takes it
  // back.
  host_.setAudioSource(mixer_.get());

  // The video BIOS: 12h/30h selects the scan lines of the next mode set,
  // 00h sets a mode (mode 3 clears both pages).
  setInterruptHandler(0x10, [this](RegisterBlock& r) {
    const unsigned ah = r.ax >> 8, al = r.ax & 0xFFu;
    if (ah == 0x12 && (r.bx & 0xFFu) == 0x30) {
      static constexpr int kLines[] = {200, 350, 400};
      if (al <= 2) {
        // The choice only waits here: the display keeps its scan lines until the next mode set
        // reads the pending value. Selecting 2 and then setting mode 3 gives 400 lines.
        pendingScanLines_ = kLines[al];
        r.ax = static_cast<uint16_t>((r.ax & 0xFF00u) | 0x12u);
      }
    } else if (ah == 0x00 && (al & 0x7Fu) == 3) {
      for (auto& page : screen_.pages)
        for (auto& row : page) row.fill(Cell{32, 7});
      // A mode set also returns the pages, cursor and colour to their start values, so nothing of
      // the earlier screen state shows through.
      screen_.activePage = screen_.visiblePage = 0;
      screen_.cursorRow = screen_.cursorCol = 1;
      screen_.attribute = 7;
      display_.scanLines = pendingScanLines_;
      markChanged();
    }
  });
}

// The host must let go of the mixer before the members are destroyed, or its audio output could
// still pull from a dead source.
Console::~Console() {
  host_.setAudioSource(nullptr);
  closeWorldFile();
}

// ---------------------------------------------------------------- screen

void Console::setCell(int row, int col, Cell cell) {
  // An unchanged cell counts as no activity, so a loop that redraws the same picture can still
  // come to rest in pollKey(). Drawing on the hidden page counts as activity but needs no new
  // picture.
  Cell& c = screen_.at(screen_.activePage, row, col);
  if (c == cell) return;
  c = cell;
  ++activity_;
  if (screen_.activePage == screen_.visiblePage) visibleDirty_ = true;
}

void Console::setTextMode() {}  // the console is always in 80 x 25 colour text mode

// Clears the text window only: row 25 keeps its contents, the blanks take the current attribute,
// and the cursor stays where it is.
void Console::clearActiveWindow() {
  for (int r = 1; r <= kTextWindowRows; ++r)
    for (int c = 1; c <= kCols; ++c) setCell(r, c, Cell{32, screen_.attribute});
}

void Console::clearScreen() {
  clearActiveWindow();
  screen_.cursorRow = 1;
  screen_.cursorCol = 1;
}

void Console::checkRange(double v, double lo, double hi, std::source_location where) {
  // Written as a negated test so that a NaN, for which both comparisons are false, is refused too.
  if (!(v >= lo && v <= hi)) fatalError(5, where);
}

// Halves round to the even neighbour, so row 2.5 means row 2. Row 25 may be addressed here
// although line ends and scrolling leave it alone. Both values are checked before either is
// stored.
void Console::moveCursor(float row, float col) {
  const long r = roundHalfEven(row), c = roundHalfEven(col);
  checkRange(static_cast<double>(r), 1, kRows, std::source_location::current());
  checkRange(static_cast<double>(c), 1, kCols, std::source_location::current());
  screen_.cursorRow = static_cast<int>(r);
  screen_.cursorCol = static_cast<int>(c);
}

void Console::setColour(float fg) {
  const long f = roundHalfEven(fg);
  checkRange(static_cast<double>(f), 0, 31, std::source_location::current());
  // Keeps the background, bits 4 to 6, and drops the old blink bit, which the new foreground
  // decides. With attribute 0x1E and colour 20, b is 1 and the result is 16 + 4 + 128 = 0x94.
  const int b = (screen_.attribute >> 4) & 7;
  screen_.attribute = static_cast<uint8_t>(b * 16 + (f % 16) + (f >= 16 ? 128 : 0));
}

void Console::setColour(float fg, float bg) {
  const long f = roundHalfEven(fg), b = roundHalfEven(bg);
  checkRange(static_cast<double>(f), 0, 31, std::source_location::current());
  checkRange(static_cast<double>(b), 0, 15, std::source_location::current());
  // Backgrounds 8 to 15 fold onto 0 to 7, since bit 7 of the attribute belongs to blinking.
  // Foreground 14 on background 9 gives 1 * 16 + 14 = 30.
  screen_.attribute = static_cast<uint8_t>((b % 8) * 16 + (f % 16) + (f >= 16 ? 128 : 0));
}

void Console::scrollWindow() {
  const int p = screen_.activePage;
  // Rows must be copied from the top down: each takes the row below it before that row is
  // overwritten. Going through setCell() means that only cells that really differ mark the picture
  // as changed.
  for (int r = 1; r < kTextWindowRows; ++r)
    for (int c = 1; c <= kCols; ++c) setCell(r, c, screen_.at(p, r + 1, c));
  for (int c = 1; c <= kCols; ++c) setCell(kTextWindowRows, c, Cell{32, screen_.attribute});
}

// Scrolls on the last row of the text window instead of moving down, so a line end never carries
// the cursor into row 25.
void Console::endLine() {
  screen_.cursorCol = 1;
  if (screen_.cursorRow == kTextWindowRows) {
    scrollWindow();
  } else if (screen_.cursorRow < kTextWindowRows) {
    ++screen_.cursorRow;
  }
  // On row 25 (outside the text window) a line end only returns the cursor.
}

void Console::putChar(uint8_t ch) {
  // The wrap is put off until the next character: after column 80 is filled the cursor stands at
  // 81, so a full line does not scroll by itself. Code that uses the column must allow for 81. On
  // row 25 the wrap goes back to column 1 of the same row.
  if (screen_.cursorCol > kCols) endLine();
  setCell(screen_.cursorRow, screen_.cursorCol, Cell{ch, screen_.attribute});
  ++screen_.cursorCol;
}

// Control codes act on the cursor or the speaker and other bytes are drawn; writeGlyphs() is the
// way to draw control codes as characters.
void Console::writeText(std::string_view text) {
  for (char byte : text) {
    const auto ch = static_cast<uint8_t>(byte);
    int& row = screen_.cursorRow;
    int& col = screen_.cursorCol;
    switch (textControl(ch)) {
      case TextControl::bell:
        bell();
        break;
      case TextControl::tab:
        // Writes at least one blank and stops at column 1, 9, 17 and so on, or at 81 with the wrap
        // still pending. From column 9 it writes eight blanks, to column 17.
        do putChar(32);
        while ((screen_.cursorCol - 1) % 8 != 0);
        break;
      case TextControl::lineEnd:
        endLine();
        break;
      case TextControl::home:
        row = 1;
        col = 1;
        break;
      case TextControl::clearScreen:
        clearScreen();
        break;
      case TextControl::cursorRight:
        // A pending wrap at column 81 counts as column 80 for the cursor movements, so a step
        // right from there goes to the next row.
        col = std::min(col, kCols);
        if (col < kCols)
          ++col;
        else if (row < kTextWindowRows) {
          ++row;
          col = 1;
        }
        break;
      case TextControl::cursorLeft:
        col = std::min(col, kCols);
        if (col > 1)
          --col;
        else if (row > 1) {
          --row;
          col = kCols;
        }
        break;
      case TextControl::cursorUp:
        col = std::min(col, kCols);
        if (row > 1) --row;
        break;
      case TextControl::cursorDown:
        col = std::min(col, kCols);
        if (row < kTextWindowRows) ++row;
        break;
      case TextControl::none:
        putChar(ch);
    }
  }
}

void Console::writeGlyphs(std::string_view text) {
  for (char byte : text) putChar(static_cast<uint8_t>(byte));
}

void Console::writeLine(std::string_view text) {
  writeText(text);
  endLine();
}

void Console::writeNumberLine(float value) {
  writeText(numberForm(value));
  endLine();
}

void Console::writeFormatted(std::string_view format, float value) {
  const size_t width = static_cast<size_t>(std::count(format.begin(), format.end(), '#'));
  // The format may hold nothing but number signs, at least one; their count is the field width.
  if (width == 0 || width != format.size()) fatalError(5);
  writeText(formatUsing(width, value));
}

int Console::readCell(float row, float col) {
  const long r = roundHalfEven(row), c = roundHalfEven(col);
  checkRange(static_cast<double>(r), 1, kRows, std::source_location::current());
  checkRange(static_cast<double>(c), 1, kCols, std::source_location::current());
  const uint8_t ch = screen_.at(screen_.activePage, static_cast<int>(r), static_cast<int>(c)).ch;
  // A cell holding character 0 looks blank and is reported as a space.
  return ch == 0 ? 32 : ch;
}

// Writing goes to the active page while the visible one is shown, so a picture can be built out of
// sight and then switched in. Only a change of the visible page needs a new picture.
void Console::selectPages(int active, int visible) {
  if (active < 0 || active > 1 || visible < 0 || visible > 1) fatalError(5);
  if (visible != screen_.visiblePage) visibleDirty_ = true;
  screen_.activePage = active;
  screen_.visiblePage = visible;
  ++activity_;
}

void Console::copyPage(int source, int target) {
  if (source < 0 || source > 1 || target < 0 || target > 1) fatalError(5);
  if (screen_.pages[target] != screen_.pages[source]) {
    screen_.pages[target] = screen_.pages[source];
    ++activity_;
    if (target == screen_.visiblePage) visibleDirty_ = true;
  }
}

void Console::shakeScreen() {
  // The CRT controller's register 8 (preset row scan and byte panning): the
  // values 1..255, 0, 1, ... and a last 0 that puts the picture back.
  for (int i = 1; i <= 32767; ++i) {
    display_.crtPresetRowScan = static_cast<uint8_t>(i % 256);
    host_.crtWrite(8, i % 256);
  }
  // The loop ends with 32767 % 256 = 255, so without this last 0 the picture would stay displaced.
  display_.crtPresetRowScan = 0;
  host_.crtWrite(8, 0);
  visibleDirty_ = true;
  ++activity_;
}

void Console::bell() {
  ++bells_;
  speaker_->bell();
}

void Console::setCursorVisible(bool visible) { display_.cursorVisible = visible; }

void Console::present() {
  display_.cursorRow = screen_.cursorRow;
  // Column 81, a wrap not yet carried out, is no place on the screen, so the host sees column 80.
  display_.cursorCol = std::min(screen_.cursorCol, kCols);
  // The display state is compared with the one last handed over, so a change of cursor or scan
  // lines alone also reaches the host.
  if (!visibleDirty_ && display_ == presented_) return;
  host_.present(screen_, display_);
  presented_ = display_;
  visibleDirty_ = false;
}

// ---------------------------------------------------------------- keyboard

std::string Console::pollKey() {
  host_.gameKeyPoll();
  host_.pumpInput(keys_);
  if (auto key = keys_.take()) {
    // Counting a key as activity makes the next empty poll return at once. That poll also puts
    // rest_ back to a tick, which this early return does not do.
    ++activity_;
    return *key;
  }
  // The idle rule: a poll that finds nothing new since the last empty poll
  // lets the host wait for a key, or for the next tick or the tick the
  // game's word names. A poll right after a change returns at once, so a
  // busy game loop keeps its pace.
  if (activity_ == activityAtPoll_) rest(rest_);
  activityAtPoll_ = activity_;
  // A longer rest holds for one empty poll only; whoever wants it must ask again before each poll.
  rest_ = Rest::tick;
  restChanged_ = nullptr;
  return {};
}

std::string Console::waitKey() {
  for (;;) {
    // Asked for on each round because an empty poll resets it. The first poll may return at once
    // after recent activity; the second then sleeps until the host has input.
    restUntilKey();
    std::string k = pollKey();
    if (!k.empty()) return k;
  }
}

void Console::restUntilKey() {
  rest_ = Rest::key;
  restChanged_ = nullptr;
}

// The function is given a clock reading and tells whether the game would act differently on it. It
// must not be empty, since rest() calls it without a check.
void Console::restUntilClock(std::function<bool(float)> changed) {
  rest_ = Rest::clock;
  restChanged_ = std::move(changed);
}

// ---------------------------------------------------------------- clock

float Console::readClock() {
  host_.gameClockRead();
  return clockAtTick(tickOfDay(host_.timeOfDay()));
}

// Cuts the time to whole hundredths, as a clock of hours, minutes, seconds and hundredths would
// show it. For t = 3725.456 the parts are 1, 2, 5 and 45, and the result is 3725.45.
float clockAtTick(long tick) {
  const double t = static_cast<double>(tick) / kTimerHz;
  const long whole = static_cast<long>(std::floor(t));
  const long hours = whole / 3600, minutes = (whole / 60) % 60, seconds = whole % 60;
  const long hundredths =
      std::min(99L, static_cast<long>(std::floor((t - static_cast<double>(whole)) * 100.0)));
  const double value = static_cast<double>((hours * 60 + minutes) * 60 + seconds) +
                       static_cast<double>(hundredths) / 100.0;
  return static_cast<float>(value);
}

void Console::idle() { rest(Rest::tick); }

void Console::rest(Rest until) {
  present();
  double deadline = std::numeric_limits<double>::infinity();
  if (until != Rest::key) {
    // The next tick, or the first from it on whose reading the game's pass
    // differs (an hour of ticks at most, then the game looks again).
    const double tod = host_.timeOfDay();
    // Counts from the tick after the current one, so the deadline lies ahead. The count may run
    // past midnight; the remainder in the loop turns it back into a tick of the day for the
    // reading.
    long tick = static_cast<long>(std::floor(tod * kTimerHz)) + 1;
    if (until == Rest::clock)
      for (const long last = tick + static_cast<long>(3600 * kTimerHz);
           tick < last && !restChanged_(clockAtTick(tick % kTicksPerDay));)
        ++tick;
    // The small addition puts the wake-up just after the tick; rounding could otherwise end the
    // wait a hair early, with the clock still on the old tick.
    deadline = host_.now() + (static_cast<double>(tick) / kTimerHz - tod) + 1e-7;
  }
  host_.waitUntil(deadline);
  host_.pumpInput(keys_);
}

void Console::idleFor(double seconds) {
  present();
  host_.waitUntil(host_.now() + seconds);
  host_.pumpInput(keys_);
}

// ---------------------------------------------------------------- files

std::string Console::commandTail() const {
  std::string tail;
  for (size_t i = 0; i < args_.size(); ++i) {
    if (i) tail += ' ';
    tail += args_[i];
  }
  size_t start = tail.find_first_not_of(' ');
  tail = start == std::string::npos ? std::string{} : tail.substr(start);
  for (char& ch : tail)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return tail;
}

void Console::listFiles(std::string_view pattern) {
  std::string pat(pattern);
  std::replace(pat.begin(), pat.end(), '\\', '/');
  std::string dirPart = ".";
  std::string namePat = pat;
  if (auto slash = pat.rfind('/'); slash != std::string::npos) {
    // A slash in first place means the root folder, whose path would otherwise be cut to an empty
    // string: "\DIR\*.MID" splits into "/DIR" and "*.MID", "\*.MID" into "/" and "*.MID".
    dirPart = slash == 0 ? "/" : pat.substr(0, slash);
    namePat = pat.substr(slash + 1);
  }

  DirectoryListing listing;
  char cwd[4096];
  listing.folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
  const std::string dir = resolveCaseInsensitive(dirPart).path;
  listedFileNames_.clear();
  for (const DirEntry& e : listMatching(dir, namePat)) {
    listing.entries.push_back(listingEntry(e));
    // Folders appear in the printed list but are kept out of the remembered names, which hold
    // files only.
    if (!e.isDir) listedFileNames_.push_back(e.name);
  }
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) == 0)
    listing.freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  // The host gets the pattern as the caller wrote it, before the slashes were changed, and the
  // whole listing before any of it is printed.
  host_.listedFiles(std::string(pattern), listing);

  writeGlyphs(listing.folder);
  endLine();
  const std::vector<std::string>& entries = listing.entries;
  if (entries.empty()) {
    // No entry matches: say so and go on (the game asks for a MIDI name on
    // every start, also in a folder without any MIDI file).
    writeLine("File not found");
  } else {
    for (size_t i = 0; i < entries.size(); ++i) {
      writeGlyphs(entries[i]);
      if (i + 1 < entries.size()) {
        const size_t next = entries[i + 1].size();
        // Breaks the line before an entry that would not fit whole. With the cursor at column 73
        // an entry of 8 characters ends at 80 and stays; at 74 it would end at 81 and moves down.
        if (static_cast<size_t>(screen_.cursorCol) + next - 1 > static_cast<size_t>(kCols))
          endLine();
      }
    }
    endLine();
  }
  writeText(joined(" ", std::to_string(listing.freeBytes), " "));
  writeLine("Bytes free");
}

std::string Console::readEditedLine() {
  if (screen_.cursorCol > kCols) endLine();
  const int row = screen_.cursorRow, startCol = screen_.cursorCol;
  // One column is kept for the cursor after the last character: starting at column 11, 69
  // characters fill columns 11 to 79 and the cursor rests on 80.
  const size_t maxLen = static_cast<size_t>(kCols - startCol);  // the cursor stays on the row
  std::string line;
  size_t pos = 0;
  size_t shown = 0;
  auto redraw = [&] {
    // Covers the longer of the old and new text, so characters left over from a line that became
    // shorter are blanked.
    for (size_t i = 0; i < std::max(shown, line.size()); ++i)
      setCell(
          row, startCol + static_cast<int>(i),
          Cell{i < line.size() ? static_cast<uint8_t>(line[i]) : uint8_t{32}, screen_.attribute});
    shown = line.size();
    screen_.cursorRow = row;
    screen_.cursorCol = startCol + static_cast<int>(pos);
  };
  setCursorVisible(true);
  for (;;) {
    redraw();
    const std::string key = waitKey();
    // Two-byte keys are the extended ones, with the scan code in the second byte. They move or
    // delete and never insert text.
    if (key.size() == 2) {
      switch (static_cast<uint8_t>(key[1])) {
        case scan::kLeft:
          if (pos > 0) --pos;
          break;
        case scan::kRight:
          if (pos < line.size()) ++pos;
          break;
        case scan::kHome:
          pos = 0;
          break;
        case scan::kEnd:
          pos = line.size();
          break;
        case scan::kDel:
          if (pos < line.size()) line.erase(pos, 1);
          break;
        default:
          break;
      }
      continue;
    }
    const auto ch = static_cast<uint8_t>(key[0]);
    if (ch == 13) break;
    if (ch == 8) {
      if (pos > 0) line.erase(--pos, 1);
    } else if (ch == 27) {
      line.clear();
      pos = 0;
    } else if (ch >= 32 && line.size() < maxLen) {
      line.insert(pos++, 1, static_cast<char>(ch));
    }
  }
  setCursorVisible(false);
  screen_.cursorCol = startCol + static_cast<int>(line.size());
  endLine();
  return line;
}

// Asks again, prompt included, until parseInputValue() accepts the line.
std::string Console::readLine(std::string_view prompt) {
  for (;;) {
    writeText(prompt);
    const std::string line = readEditedLine();
    if (auto value = parseInputValue(line)) return *value;
    writeLine("Redo from start");
  }
}

void Console::openWorldFile(const std::string& name) {
  // The old file goes first, so if the new one fails to open, no world is left open. The name
  // changes only on success.
  closeWorldFile();
  if (const int recorded = host_.recordedFile(name); recorded >= 0) {
    // From here the descriptor belongs to this object, whether recorded or newly opened, and
    // closeWorldFile() closes it.
    worldFd_ = recorded;
    worldName_ = name;
    return;
  }
  const OpenResult r = openForReading(name);
  if (r.error != 0) fatalError(r.error);
  worldFd_ = host_.fileOpened(name, r.fd);
  worldName_ = name;
}

void Console::closeWorldFile() {
  if (worldFd_ >= 0) ::close(worldFd_);
  // Marks the file as closed, so a second call does nothing; fatalError() and the destructor may
  // both get here.
  worldFd_ = -1;
}

// Positions count from 1, so position 1 reads from offset 0. The result has exactly the number of
// bytes asked for.
std::string Console::readBytes(float position, float count) {
  const long pos = roundHalfEven(position), n = roundHalfEven(count);
  if (pos < 1) fatalError(63);
  if (n < 0 || n > 65535) fatalError(5);
  if (worldFd_ < 0) fatalError(52);
  std::string bytes(static_cast<size_t>(n), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    // pread() takes its own offset and leaves the descriptor's position alone, so these reads and
    // worldFileBytes() do not disturb each other. A short read goes round again for the rest.
    const ssize_t k = ::pread(worldFd_, bytes.data() + got, bytes.size() - got,
                              static_cast<off_t>(pos - 1) + static_cast<off_t>(got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) fatalError(57);
    if (k == 0) break;  // past the end: the rest stays zero
    got += static_cast<size_t>(k);
  }
  return bytes;
}

// ---------------------------------------------------------------- saved games

void Console::saveMachine(ByteWriter& out) const {
  for (const Page& page : screen_.pages)
    for (const auto& row : page)
      for (const Cell& cell : row) {
        out.u8(cell.ch);
        out.u8(cell.attr);
      }
  out.u8(static_cast<uint8_t>(screen_.activePage));
  out.u8(static_cast<uint8_t>(screen_.visiblePage));
  out.u8(static_cast<uint8_t>(screen_.cursorRow));
  out.u8(static_cast<uint8_t>(screen_.cursorCol));
  out.u8(screen_.attribute);
  out.flag(display_.cursorVisible);
  out.u8(display_.crtPresetRowScan);
  out.u16(static_cast<uint16_t>(display_.scanLines));
  out.u16(static_cast<uint16_t>(pendingScanLines_));
  speaker_->save(out);
}

// Reads into local copies and checks them before touching the console, so a refused state leaves
// the screen as it was. With apply false it only tells whether the data would be accepted.
bool Console::restoreMachine(ByteReader& in, bool apply) {
  TextScreen screen;
  for (Page& page : screen.pages)
    for (auto& row : page)
      for (Cell& cell : row) {
        cell.ch = in.u8();
        cell.attr = in.u8();
      }
  screen.activePage = in.u8();
  screen.visiblePage = in.u8();
  screen.cursorRow = in.u8();
  screen.cursorCol = in.u8();
  screen.attribute = in.u8();
  DisplayState display;
  display.cursorVisible = in.flag();
  display.crtPresetRowScan = in.u8();
  display.scanLines = in.u16();
  const int pending = in.u16();
  auto lines = [](int n) { return n == 200 || n == 350 || n == 400; };
  // One look at failed covers all the reads above, since it stays set after a short read. Column
  // 81 is accepted because a pending wrap is a state that can be saved.
  if (in.failed || screen.activePage > 1 || screen.visiblePage > 1 || screen.cursorRow < 1 ||
      screen.cursorRow > kRows || screen.cursorCol < 1 || screen.cursorCol > kCols + 1 ||
      !lines(display.scanLines) || !lines(pending))
    return false;
  if (!speaker_->restore(in, apply)) return false;
  if (!apply) return true;
  screen_ = screen;
  display_ = display;
  pendingScanLines_ = pending;
  // The cursor's place in the display state is not saved; it is worked out from the screen, as
  // present() does.
  display_.cursorRow = screen_.cursorRow;
  display_.cursorCol = std::min(screen_.cursorCol, kCols);
  markChanged();
  return true;
}

// The save is stored together with the world's name and full contents. The store's own answer is
// passed back as it is.
std::string Console::storeSave(const std::string& bytes) {
  if (!saveStore_) return "there is no place for saved games";
  return saveStore_->save(worldName_, worldFileBytes(), bytes);
}

std::string Console::worldFileBytes() {
  std::string bytes;
  if (worldFd_ < 0) return bytes;
  char buf[16384];
  // Reads up to 16384 bytes at a time from offset 0; with no world open the result is empty.
  for (off_t at = 0;;) {
    const ssize_t k = ::pread(worldFd_, buf, sizeof buf, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    bytes.append(buf, static_cast<size_t>(k));
    at += k;
  }
  return bytes;
}

// ---------------------------------------------------------------- interrupts

void Console::setInterruptHandler(int number, InterruptHandler handler) {
  cpu_.setResidentHandler(number, std::move(handler));
}

void Console::blockInterrupt(int& number, const RegisterBlock& in, RegisterBlock& out) {
  if (number < 0 || number > 255) {
    // A number outside 0 to 255 runs nothing: the caller's variable becomes 0xFFFF and the output
    // block keeps its contents.
    number = 0xFFFF;
    return;
  }
  // The caller's registers are its own again afterwards; only the block
  // shows what the interrupt left.
  CpuRegisters& r = cpu_.regs();
  const CpuRegisters saved = r;
  r.ax = in.ax;
  r.bx = in.bx;
  r.cx = in.cx;
  r.dx = in.dx;
  r.bp = in.bp;
  r.si = in.si;
  r.di = in.di;
  r.flags = static_cast<uint16_t>((in.flags & flag::kDefined) | flag::kAlways);
  // 0xFFFF in a segment field means "keep the current segment", so DS and ES are loaded only for
  // other values.
  if (in.ds != 0xFFFF) r.ds = in.ds;
  if (in.es != 0xFFFF) r.es = in.es;
  cpu_.interrupt(static_cast<uint8_t>(number));
  // The input block has been read completely by now, so one block may serve as both input and
  // output.
  out.ax = r.ax;
  out.bx = r.bx;
  out.cx = r.cx;
  out.dx = r.dx;
  out.bp = r.bp;
  out.si = r.si;
  out.di = r.di;
  out.flags = r.flags;
  out.ds = r.ds;
  out.es = r.es;
  r = saved;
}

uint16_t Console::allocateString(uint32_t bytes) {
  const auto at = stringSpace_.allocate(bytes);
  if (!at) fatalError(14);  // out of string space
  return static_cast<uint16_t>(*at);
}

uint16_t Console::allocateFar(uint32_t bytes) {
  // Far memory is handed out in units of 16 bytes, rounded up: 16 bytes take one unit, 17 take
  // two.
  const auto at = farSpace_.allocate((bytes + 15) / 16);
  if (!at) fatalError(7);  // out of memory
  return static_cast<uint16_t>(*at);
}

// ---------------------------------------------------------------- speaker

void Console::playMusic(std::string_view music) {
  // Starting sound counts as activity, so the next empty poll returns at once; asking for the
  // number of queued notes does not count.
  ++activity_;
  speaker_->playMusic(music);
}

int16_t Console::queuedNotes() { return speaker_->queuedNotes(); }

void Console::playTone(int frequency, float clockTicks) {
  ++activity_;
  speaker_->playTone(frequency, clockTicks);
}

// ---------------------------------------------------------------- the end

void Console::fatalError(int number, std::source_location where) {
  inErrorReportWait_ = true;
  // The report goes straight to the display.
  screen_.activePage = screen_.visiblePage;
  setCursorVisible(false);
  endLine();
  writeText(errorMessage(number));
  writeText(" in ");
  writeText("module ");
  writeText("QOR     ");
  writeText(" at address ");
  writeText(hex4(placeSegment(where)) + ":" + hex4(where.line()));
  endLine();
  endLine();
  writeText("Hit any key to return to system");
  host_.errorReport(number, exitNote_);
  idleFor(0.5);
  host_.pumpInput(keys_);
  // Keys struck before or during the half second are thrown away, so that a player still typing
  // does not dismiss the report unread.
  keys_.clear();
  waitKey();
  endLine();
  present();
  closeWorldFile();
  throw ProgramExit{1};
}

// ---------------------------------------------------------------- music clock

void musicClock(Console& console, float midiStartTime, float& target) {
  // A start time of 0 stands for no running music, and the target keeps its value.
  if (midiStartTime == 0) return;
  target = musicSeconds(console.readClock(), midiStartTime);
}

float musicSeconds(float clock, float midiStartTime) {
  float t = clock;
  // A clock behind the start time has passed midnight, so a day is added: clock 10 with start
  // 86390 gives 86410 - 86390 = 20 seconds.
  if (t - midiStartTime < 0) t = t + 86400.0f;
  return t - midiStartTime;
}

}  // namespace qor
