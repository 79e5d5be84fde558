#include <cmath>

#include "app/cli.h"
#include "enhance/enhance_run.h"

namespace vt {

int cliEnhance(CliContext& c) {
    if (!c.args.isEmpty()) return CliContext::Usage(QStringLiteral("enhance takes no arguments"));
    if (!c.OpenDatabase()) return 1;
    Station& s = c.station;
    // The strip reports a share of the header count; the terminal bar wants the count back.
    const long long total = s.header.RecordCount();
    s.onProgress = [&c, total](const QString&, double fraction) {
        c.Progress(kEnhanceProgressPrefix, std::llround(fraction * double(total)), total);
    };
    s.onProgressClear = [&c] { c.EndProgress(); };
    const EnhanceOutcome outcome = Enhance_Data(s);
    c.EndProgress();
    // "No records" and engine errors have already gone to stderr as the program's messages.
    return outcome.result == EnhanceOutcome::Result::Completed ? 0 : 1;
}

}  // namespace vt
