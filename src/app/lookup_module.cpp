// The part that asks the running window's look-up service: `vantrope lookup` without --dir.
#include "output/lookup_service.h"

extern "C" __attribute__((visibility("default"))) void vantrope_lookup_via_service(
    const QString* text, vt::LookupAnswer* answer) {
    *answer = vt::lookupViaService(*text);
}
