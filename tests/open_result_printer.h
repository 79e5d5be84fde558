/*
 * Turns the two result enums into text for failed assertions through PrintTo overloads, which
 * GoogleTest finds by argument-dependent lookup, so they must stay in the enums' own namespace.
 */
#pragma once

// Lets GoogleTest show how an open or a creation ended by name.

#include <ostream>

#include "store/create_database.h"
#include "store/open_database.h"

namespace vt {

// Each case returns, since a break would add the number after the name; a value matching no case
// prints as, say, OpenResult(7).
inline void PrintTo(OpenResult result, std::ostream* os) {
    switch (result) {
        case OpenResult::Opened:
            *os << "Opened";
            return;
        case OpenResult::GaveUp:
            *os << "GaveUp";
            return;
        case OpenResult::CreateDeclined:
            *os << "CreateDeclined";
            return;
    }
    *os << "OpenResult(" << int(result) << ')';
}

// Same scheme: an enumerator added without a case here still prints, but only as its number.
inline void PrintTo(CreateResult result, std::ostream* os) {
    switch (result) {
        case CreateResult::Created:
            *os << "Created";
            return;
        case CreateResult::Failed:
            *os << "Failed";
            return;
        case CreateResult::AlreadyExists:
            *os << "AlreadyExists";
            return;
    }
    *os << "CreateResult(" << int(result) << ')';
}

}  // namespace vt
