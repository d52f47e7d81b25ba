// Target profile: the constants and rules that tell the three builds apart.
// The build picks one with -DNORVO_TARGET=win32|dpmi32|dpmi16 (default win32);
// tests may switch the active profile to cover the rules of the others.
#pragma once

namespace norvo {

enum class Target { Win32, Dpmi32, Dpmi16 };

struct Profile {
  Target target;
  const char* name;          // platform name: banner, EXEMODE
  const char* tag;           // platform tag, always 7 characters
  bool long_names;           // long charter file names allowed
  bool short_names;          // the platform can give 8.3 aliases
  int list_limit;            // most lines one sorted list may hold (0 = no limit)
};

const Profile& profile_of(Target t);
// The profile in force: the build's own unless a test switched it.
const Profile& profile();
// For tests only; the program never calls it.
void set_profile_for_tests(Target t);

}  // namespace norvo
