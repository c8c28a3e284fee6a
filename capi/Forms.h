// The C interface's setup and run structs turned into the pages the window would hold, checked
// by the same forms the window and the logger use. A refused value's message begins with the
// name of the struct member that holds it, so a caller in any language knows which one to fix.
#pragma once

#include <string>

#include "MeasureForm.h"
#include "SetupForm.h"
#include "qtx4720.h"

namespace qtxcapi {

// False with `why` when a field is refused; else `page` as the Setup page shows it after the
// checks (quantised rows) and `form` what Confirm sends.
bool CheckSetup(const qtx4720_setup &setup, qtx::SetupFileData &page, qtx::SetupFormResult &form, std::string &why);

// The Measure page of a series or a watch.
qtx::MeasurePage MeasurePageOf(const qtx4720_measure &measure);
// False with `why` when a channel Y limit is given without channel Y or missing with it.
bool WatchPageOf(const qtx4720_watch &watch, bool channelY, qtx::MeasurePage &page, std::string &why);

// Start's failure text with the member's name before it ("count: Violation: ..."); the texts that
// belong to no field (no setup, still running) unchanged.
std::string NameMeasureFailure(const qtx::MeasureFormResult &result, bool channelY);

} // namespace qtxcapi
