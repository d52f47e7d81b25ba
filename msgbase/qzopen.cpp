// The message area opener.
#include "msgbase/qzopen.h"

#include "msgbase/qzmsgezy.h"
#include "msgbase/qzmsgfid.h"
#include "msgbase/qzmsghud.h"
#include "msgbase/qzmsgjam.h"
#include "msgbase/qzmsgsqu.h"

namespace norvo::qzopen {

namespace {

// The formats known by their letters (upper case): one line per format, its
// letter and the factory of its object, which gives an empty handle when
// memory is short.
struct Format {
  char letter;
  ABSMSGPTR (*make)();
};

constexpr Format kFormats[] = {
    {'E', qzmsgezy::make_ezycom_msg_obj}, {'F', qzmsgfid::make_fido_msg_obj},
    {'H', qzmsghud::make_hudson_msg_obj}, {'J', qzmsgjam::make_jam_msg_obj},
    {'S', qzmsgsqu::make_squish_msg_obj},
};

const Format* find_format(char letter) {
  for (const Format& f : kFormats)
    if (f.letter == letter) return &f;
  return nullptr;
}

}  // namespace

bool split_ident(std::string_view ident, char& letter, std::string& path) {
  letter = 0;
  path.clear();
  if (ident.empty()) return false;
  char c = ident[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!find_format(c)) return false;
  letter = c;
  path.assign(ident.substr(1, kMaxAreaPath));
  return true;
}

ABSMSGPTR make_msg_obj(char letter) {
  // A letter whose format is not part of this build opens nothing.
  const Format* f = find_format(letter);
  return f ? f->make() : nullptr;
}

bool INITMSGPTR(ABSMSGPTR& msg, std::string_view ident) {
  msg.reset();
  char letter = 0;
  std::string path;
  if (!split_ident(ident, letter, path)) return false;
  msg = make_msg_obj(letter);
  if (!msg) return false;
  msg->SETMSGPATH(path);
  return true;
}

bool open_bound(ABSMSGPTR& msg, bool create) {
  if (!msg) return false;
  if (create && !msg->MSGBASEEXISTS()) msg->CREATEMSGBASE(200, 10);
  if (msg->OPENMSGBASE() == 0) return true;
  DONEMSGPTR(msg);
  return false;
}

bool OPENMSGAREA(ABSMSGPTR& msg, std::string_view ident) {
  if (!INITMSGPTR(msg, ident)) return false;
  return open_bound(msg, false);
}

bool OPENORCREATEMSGAREA(ABSMSGPTR& msg, std::string_view ident) {
  if (!INITMSGPTR(msg, ident)) return false;
  return open_bound(msg, true);
}

bool CLOSEMSGAREA(ABSMSGPTR& msg) {
  if (!msg) return false;
  const bool ok = msg->CLOSEMSGBASE() == 0;
  DONEMSGPTR(msg);
  return ok;
}

void DONEMSGPTR(ABSMSGPTR& msg) { msg.reset(); }

}  // namespace norvo::qzopen
