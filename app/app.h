/*
 * Hooks the program's start-up and exit into wx's application life cycle.
 */
#pragma once

#include <wx/app.h>

class app : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};
