#include "app/cli.h"

namespace vt {

int Cli_Enhance(CliContext&) {
    CliContext::Err(QStringLiteral("vantrope: this command is not available yet"));
    return 1;
}

}  // namespace vt
