#include "app/cli.h"
#include "output/lookup.h"
#include "output/lookup_service.h"

namespace vt {

// `vantrope lookup TEXT`: Text19 as the look-up leaves it, with no line end added. With
// --dir the database answers directly; otherwise the running window's service does.
int Cli_Lookup(CliContext& c) {
    if (c.args.size() != 1) return CliContext::Usage(QStringLiteral("lookup takes one TEXT"));
    const QString text = c.args.front();
    if (!c.dir.isEmpty()) {
        if (!c.OpenDatabase()) return 1;
        CliContext::Out(Lookup_Item_Text(c.station, text));
        return 0;
    }
    const LookupAnswer answer = Lookup_Via_Service(text);
    switch (answer.status) {
        case LookupAnswer::Status::Ok:
            CliContext::Out(answer.text);
            return 0;
        case LookupAnswer::Status::NotRunning:
            CliContext::Err(QStringLiteral(
                "vantrope: no running Vantrope window answers look-ups; give --dir DIR to read "
                "the database directly"));
            return 1;
        case LookupAnswer::Status::Failed:
            break;
    }
    CliContext::Err(QStringLiteral("vantrope: ") + answer.error);
    return 1;
}

}  // namespace vt
