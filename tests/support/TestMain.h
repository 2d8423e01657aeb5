// The main of the Qt test programs: one application object for the whole GoogleTest run,
// offscreen unless the environment names a platform.
#pragma once

class TApplication;

TApplication *testApplication();
