// The subcommands of the ovlix command; each returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace ovlix_cli {

using Args = std::vector<std::string>;

int run_version(const Args& args);
int run_cms(const Args& args);
int run_embed(const Args& args);
int run_sign(const Args& args);
int run_prepare(const Args& args);
int run_begin(const Args& args);
int run_finish(const Args& args);
int run_fields(const Args& args);
int run_sign_field(const Args& args);
int run_decrypt(const Args& args);
int run_metadata(const Args& args);
int run_timestamp(const Args& args);
int run_verify(const Args& args);
int run_sign_batch(const Args& args);
int run_info(const Args& args);

}  // namespace ovlix_cli
