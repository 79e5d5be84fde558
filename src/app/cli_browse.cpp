#include "app/cli.h"

namespace vt {

int Cli_List(CliContext&) {
    CliContext::Err(QStringLiteral("vantrope: this command is not available yet"));
    return 1;
}

int Cli_Find(CliContext&) {
    CliContext::Err(QStringLiteral("vantrope: this command is not available yet"));
    return 1;
}

}  // namespace vt
