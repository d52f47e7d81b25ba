/*
 * Serves target rules from a constant table through a switchable pointer.
 */
#include "platform/profile.h"

#ifndef NORVO_TARGET_ID
#define NORVO_TARGET_ID 0
#endif

namespace norvo {
namespace {

// Row order must match Target, whose value is the index: Dpmi16 gives 2.
const Profile kProfiles[3] = {
    {Target::Win32, "Win32", "WIN32  ", true, true, 0},
    {Target::Dpmi32, "DOS Protected Mode 32 Bit", "DPMI 32", true, true, 0},
    {Target::Dpmi16, "DOS Protected Mode 16 Bit", "DPMI 16", false, false, 16380},
};

const Profile* g_active = &kProfiles[NORVO_TARGET_ID];

}  // namespace

const Profile& profile_of(Target t) { return kProfiles[static_cast<int>(t)]; }
const Profile& profile() { return *g_active; }
// References from earlier profile() calls keep the old row.
void set_profile_for_tests(Target t) { g_active = &kProfiles[static_cast<int>(t)]; }

}  // namespace norvo
