// One run of the program: its configuration (CFGTYPE, one record for the
// whole run), the first command-line argument read once (upper-cased the
// mode word; as typed the main mode's input identifier), and what the run
// keeps between its steps (server/runcaches.h), which the server's routines
// use while the run lives. The run drops its caches, and the platform's, in
// one place (clear_caches), which its end calls; the main program ends it
// before it counts the memory for the memory line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "server/config.h"
#include "server/mainloop.h"
#include "server/runcaches.h"

namespace norvo {

class Run {
 public:
  // args: the command-line arguments after the program name.
  explicit Run(const std::vector<std::string>& args);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  CFGTYPE& cfg() { return *cfg_; }

  // The first argument upper-cased (ASCII letters only): the mode word;
  // empty when there is no argument.
  const Text& mode_word() const { return mode_word_; }

  // The main mode's input identifier, whole: the first argument as typed,
  // or else the configured PATH_TO_BASE.
  InputIdent input_ident() const;

  // Drops everything the run keeps between its steps (its caches, the log
  // object, and the platform's kept buffers and directory listings).
  void clear_caches();

 private:
  std::unique_ptr<CFGTYPE> cfg_;
  std::optional<std::string> first_;
  Text mode_word_;
  ScopedRunCaches caches_;
};

}  // namespace norvo
