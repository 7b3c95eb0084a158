#pragma once

// The fonts of the report: "SimSun" and "Arial", as the page and the window name them.
namespace Fonts {

// Maps the report fonts to installed fonts where they are missing, so Chinese texts show on screen,
// page and print. Call once after the application object exists, before the window is built. False
// (and a run-log line, if the log is running) when no replacement was found for one of them.
bool install();

} // namespace Fonts
