#include <bit>

#include "app/cli.h"
#include "output/lookup.h"
#include "output/lookup_service.h"
#include "platform/engine.h"
#include "platform/module.h"

namespace vt {

// `vantrope lookup TEXT`: Text19 as the look-up leaves it, with no line end added. With
// --dir the database answers directly; otherwise the running window's service does.
int cliLookup(CliContext& c) {
    if (c.args.size() != 1) return CliContext::Usage(QStringLiteral("lookup takes one TEXT"));
    const QString text = c.args.front();
    if (!c.dir.isEmpty()) {
        // The look-up needs the file and the settings only, not the sorted cursor the
        // window shows, so the database is opened without one; an engine failure is
        // reported as for every command.
        c.LoadSettings();
        c.station.db = Database::Open(c.station.DatabaseFile());
        bool failed = false;
        CliContext::Out(lookupItemText(c.station, text, &failed));
        return failed ? 1 : 0;  // the reply says "[NO MATCHES]"; the reason went to stderr
    }
    // The client is a part of its own (platform/module.h): Qt Network comes with it.
    LookupAnswer answer;
    void* client = moduleSymbol("lookup", "vantrope_lookup_via_service", &answer.error);
    if (client) std::bit_cast<void (*)(const QString*, LookupAnswer*)>(client)(&text, &answer);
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
