// Reading speed of the Fido *.MSG area: 10,000 messages of about 1 KB of
// text each (lower-case names, as other programs on Linux write them) are
// read the way the message-base road reads them: the walk, the header of
// each message, its deleted and received tests, the header fields, the
// addresses and every text line. The same files are then read raw (every
// file's bytes through one 4096-byte buffer) for comparison. Prints
// messages per second of both and their ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "msgbase/qzmsgfid.h"

namespace {

namespace fs = std::filesystem;
using norvo::Text;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 10000;

std::string message(int n) {
  std::string h(190, '\0');
  std::string from = "Sender " + std::to_string(n);
  h.replace(0, from.size(), from);
  h.replace(36, 3, "All");
  h.replace(72, 5, "Rules");
  h.replace(144, 19, "05 Jan 99  13:45:10");
  h[172] = static_cast<char>(0x9C);  // origin net 5020
  h[173] = 0x13;
  std::string text = "AREA:SU.GENERAL\r\x01MSGID: 2:5020/1 " + std::to_string(n) + "\r";
  while (text.size() < 1000) text += "The rules of the area, one line of them after another.\r";
  return h + text + '\0';
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double read_area(const std::string& dir, long& lines) {
  auto t0 = Clock::now();
  auto area = norvo::qzmsgfid::FIDOMSGOBJ::INIT();
  area->SETMSGPATH(dir);
  if (area->OPENMSGBASE() != 0) return -1;
  int count = 0;
  for (area->SEEKFIRST(1); area->SEEKFOUND(); area->SEEKNEXT()) {
    area->MSGSTARTUP();
    if (area->ISDELETED()) continue;
    area->ISRCVD();
    area->GETFROM();
    area->GETTO();
    area->GETSUBJ();
    area->GETDATE();
    area->GETTIME();
    norvo::qzmsgabs::ADDRTYPE orig;
    area->GETORIG(orig);
    area->MSGTXTSTARTUP();
    while (!area->EOM()) {
      area->GETSTRING(78);
      ++lines;
    }
    ++count;
  }
  area->CLOSEMSGBASE();
  return count == kMessages ? seconds_since(t0) : -1;
}

double read_raw(const std::string& dir) {
  auto t0 = Clock::now();
  std::vector<char> buf(4096);
  for (int n = 1; n <= kMessages; ++n) {
    std::ifstream f(dir + "/" + std::to_string(n) + ".msg", std::ios::binary);
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0) {
    }
  }
  return seconds_since(t0);
}

}  // namespace

int main() {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("nb" + std::to_string(rd()));
  fs::create_directories(dir);
  for (int n = 1; n <= kMessages; ++n) std::ofstream(dir / (std::to_string(n) + ".msg"), std::ios::binary) << message(n);

  long lines = 0;
  double ours = 1e9, raw = 1e9;
  for (int round = 0; round < 3; ++round) {  // the best of three, caches warm
    long l = 0;
    double t = read_area(dir.string(), l);
    if (t < 0) {
      std::printf("the area did not read back whole\n");
      fs::remove_all(dir);
      return 1;
    }
    if (t < ours) ours = t, lines = l;
    double r = read_raw(dir.string());
    if (r < raw) raw = r;
  }
  fs::remove_all(dir);
  std::printf("*.MSG area, %d messages (%ld lines): %.0f messages/s (%.1f ms)\n", kMessages, lines,
              kMessages / ours, ours * 1000);
  std::printf("raw read of the same files:        %.0f messages/s (%.1f ms)\n", kMessages / raw, raw * 1000);
  std::printf("area reader / raw read: %.2f\n", raw / ours);
  return 0;
}
