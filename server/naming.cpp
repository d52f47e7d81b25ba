// Charter file naming and the occupancy test of a charter file.
#include "server/naming.h"

#include <string>
#include <vector>

#include "base/iocode.h"
#include "helpers/crc32fn.h"
#include "helpers/myfunc.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "server/log.h"

namespace norvo {

namespace {

constexpr std::size_t kMaxParts = 10;

// Every occurrence of each of the characters removed from the text.
Text remove_chars(const Text& s, std::string_view chars) {
  Text out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (chars.find(static_cast<char>(s[i])) == std::string_view::npos) out += s[i];
  return out;
}

// The 8-character name of a tag (without extension), or "???".
Text short_file_name(const Text& tag) {
  std::vector<Text> parts;
  Text rest = tag;
  bool last = false;
  while (parts.size() < kMaxParts - 1) {
    const int dot = rest.pos('.');
    if (dot > 1) {
      parts.push_back(rest.left(dot - 1));
      rest.del(1, dot);
    } else if (dot == 1) {
      rest.del(1, 1);
    } else {
      parts.push_back(rest);
      last = true;
      break;
    }
  }
  // A tag of more than ten parts: the tenth takes the rest, dots and all
  // (they go with the other bad characters).
  if (!last) parts.push_back(rest);

  int total = 0;
  for (Text& p : parts) {
    p = remove_chars(p, filename::BADCHAR);
    total += p.len();
  }
  while (total > 8) {
    std::size_t longest = 0;
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (parts[i].len() > parts[longest].len()) longest = i;
    parts[longest].del(parts[longest].len(), 1);
    --total;
  }
  Text joined;
  for (const Text& p : parts) joined += p;
  if (joined.len() < 3) return "???";
  return qzstring::UPPER(joined);
}

}  // namespace

namespace filename {

bool is_device_name(const Text& name) { return plat::is_dos_device_name(name.view()); }

}  // namespace filename

Text FILENAME(const CFGTYPE& cfg, const Text& tag) {
  uint16_t type = cfg.NRV_NAME_TYPE;
  if (type == 2 && !profile().long_names) type = 0;
  Text name;
  switch (type) {
    case 1: name = crc32fn::C32FN(qzstring::UPPER(tag)) + cfg.NORVO_EXTENSION; break;
    case 3: name = crc32fn::C32FNS(qzstring::UPPER(tag)) + cfg.NORVO_EXTENSION; break;
    case 2:
      name = myfunc::RTRIM(qzstring::UPPER(remove_chars(tag, filename::LONGBADCHAR))) + cfg.NORVO_EXTENSION;
      break;
    default:
      name = short_file_name(tag);
      if (name == "???") return name;
      name += cfg.NORVO_EXTENSION;
      break;
  }
  // A name that is a device, names no file (empty), or begins with "."
  // (hidden from the directory search on POSIX; "." and ".." are
  // directories) is no charter name.
  if (name.empty() || name[0] == '.' || filename::is_device_name(name)) return Text("???");
  return name;
}

void TESTNAME(const Text& name, const Text& dir, const Text& ident, const Text& tag, bool& isnew,
              bool& busy, bool anycase, Text* found) {
  isnew = true;
  busy = false;
  if (found != nullptr) found->clear();
  Text foundname;
  Text line;
  {
    // The name as spelled is opened at once: an ordinary file found so is
    // the entry the directory search would give. A name that no file bears
    // in any case is new; anything else is asked of the directory.
    plat::TextFile f;
    const iocode::IoCode rc = f.open_read((dir + name).view());
    if (rc == iocode::kIoFileNotFound || rc == iocode::kIoPathNotFound) return;
    if (rc == iocode::kIoOk && plat::opened_as_named(f.handle())) {
      foundname = name;
    } else {
      f.close();
      std::vector<plat::DirEntry> entries;
      if (plat::find_files((dir + name).view(), plat::kAttrArchive, entries) != iocode::kIoOk || entries.empty()) return;
      foundname = Text(entries.front().name);
      if (f.open_read((dir + foundname).view()) != iocode::kIoOk) return;
    }
    line = f.readln();
    f.close();
  }
  if (qzstring::UPPER(line.left(ident.len())) != ident) return;
  isnew = false;
  if (found != nullptr) *found = foundname;
  const Text stored = qzstring::STRIPBOTH(line.from(ident.len() + 1), ' ');
  const Text own = qzstring::STRIPBOTH(tag, ' ');
  if (anycase ? qzstring::UPPER(stored) == qzstring::UPPER(own) : stored == own) return;
  busy = true;
  LOGPRINTLN(1, Text(cp866("Файл ")) + foundname + Text(cp866(" от ")) + tag + Text(cp866(" занят ")) + stored +
                    Text(cp866(" областью.")));
}

}  // namespace norvo
