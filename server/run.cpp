// The run object.
#include "server/run.h"

#include "helpers/qzstring.h"
#include "platform/platform.h"

namespace norvo {

Run::Run(const std::vector<std::string>& args) : cfg_(std::make_unique<CFGTYPE>()) {
  if (!args.empty()) {
    first_ = args[0];
    mode_word_ = qzstring::UPPER(Text(args[0]));
  }
}

Run::~Run() { clear_caches(); }

InputIdent Run::input_ident() const {
  if (first_) return InputIdent{*first_, true};
  return InputIdent{cfg_->PATH_TO_BASE.str(), false};
}

void Run::clear_caches() {
  caches_.clear();
  // After the run's own: a file closed above may leave its buffer there.
  plat::forget_caches();
}

}  // namespace norvo
