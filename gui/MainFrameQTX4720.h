// Layout layer of the main window: builds every control, the menu bar and the status bar, and
// routes each control's event to a virtual handler whose default only skips the event.
// FrameQTX4720 (frame/) overrides the handlers.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <vector>

// A declaration is enough here because the class only holds a pointer to the LED. Code that
// creates it or calls its methods needs the full type.
class awxLed;

// The builders are private and fill the protected control pointers; a derived class works with
// those pointers and overrides the handlers. The pointers have no initial value here, so none may
// be read before the constructor has set it. Controls belong to their parent window, which deletes
// them, so neither this class nor a derived one should delete them.
class MainFrameQTX4720 : public wxFrame {
public:
    // The default style has neither wxRESIZE_BORDER nor wxMAXIMIZE_BOX, so the user cannot enlarge
    // the window, and its size is up to the program. wxTAB_TRAVERSAL lets the Tab key move between
    // controls.
    MainFrameQTX4720(wxWindow *parent, wxWindowID id = wxID_ANY, const wxString &title = wxEmptyString,
                     const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxSize(500, 600),
                     long style = wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL);
    ~MainFrameQTX4720() override;

protected:
    wxNotebook *m_notebook;

    // Setup page
    wxPanel *m_panelSetup;
    wxStaticText *m_labelGeneralSettings;
    wxStaticText *m_labelChannelX;
    // wxCheckBox::SetValue sends no event. Code that ticks a box itself must also update whatever
    // the box's handler would have updated.
    wxCheckBox *m_checkChannelX;
    // GetSelection() returns wxNOT_FOUND (-1) while nothing is selected, so check it before using
    // it as an index.
    wxChoice *m_choiceModeX;
    wxStaticText *m_labelChannelY;
    wxCheckBox *m_checkChannelY;
    wxChoice *m_choiceModeY;
    wxStaticLine *m_lineSetup1;
    wxStaticText *m_labelCalibration;
    wxStaticText *m_labelAutoCalibration;
    wxCheckBox *m_checkAutoCalibration;
    wxStaticText *m_labelCalibConstX;
    // The control holds text, not a number, so a reader must parse it and deal with empty or
    // malformed input. The same goes for the other numeric fields.
    wxTextCtrl *m_textCalibConstX;
    wxStaticText *m_hintCalibConstX;
    wxStaticText *m_labelCalibConstY;
    wxTextCtrl *m_textCalibConstY;
    wxStaticText *m_hintCalibConstY;
    wxStaticLine *m_lineSetup2;
    wxStaticText *m_labelAdjustCapacitance;
    wxStaticText *m_labelAutoDetermination;
    wxCheckBox *m_checkAutoDetermination;
    wxStaticText *m_labelPosCapX;
    // Each of the four capacitances has its own check box, text field and unit label, and its own
    // OnActive handler. A change to one set usually has to be repeated in the other three.
    wxCheckBox *m_checkPosCapX;
    wxTextCtrl *m_textPosCapX;
    wxStaticText *m_unitPosCapX;
    wxStaticText *m_labelNegCapX;
    wxCheckBox *m_checkNegCapX;
    wxTextCtrl *m_textNegCapX;
    wxStaticText *m_unitNegCapX;
    wxStaticText *m_labelPosCapY;
    wxCheckBox *m_checkPosCapY;
    wxTextCtrl *m_textPosCapY;
    wxStaticText *m_unitPosCapY;
    wxStaticText *m_labelNegCapY;
    wxCheckBox *m_checkNegCapY;
    wxTextCtrl *m_textNegCapY;
    wxStaticText *m_unitNegCapY;
    wxStaticLine *m_lineSetup3;
    // A gauge accepts values from 0 to its range, so set the range before the values that depend
    // on it.
    wxGauge *m_gaugeSetup;
    wxButton *m_buttonConfirm;
    wxButton *m_buttonClear;

    // Measure page
    wxPanel *m_panelMeasure;
    wxStaticText *m_labelMeasureSettings;
    wxStaticText *m_labelNumMeasurements;
    wxTextCtrl *m_textNumMeasurements;
    wxStaticText *m_hintNumMeasurements;
    wxStaticText *m_labelStartupTime;
    wxTextCtrl *m_textStartupTime;
    wxStaticText *m_unitStartupTime;
    wxStaticText *m_hintStartupTime;
    wxStaticText *m_labelMeasureInterval;
    wxTextCtrl *m_textMeasureInterval;
    wxStaticText *m_unitMeasureInterval;
    wxStaticText *m_hintMeasureInterval;
    wxStaticText *m_labelAverage;
    wxTextCtrl *m_textAverage;
    wxStaticText *m_unitAverage;
    wxStaticText *m_hintAverage;
    wxStaticLine *m_lineMeasure1;
    wxStaticText *m_labelInterruptMode;
    wxCheckBox *m_checkInterruptMode;
    wxStaticText *m_labelInterruptTime;
    wxTextCtrl *m_textInterruptTime;
    wxStaticText *m_unitInterruptTime;
    wxStaticText *m_labelInterruptSpare;
    wxStaticText *m_labelLowerLimit;
    wxStaticText *m_labelUpperLimit;
    wxStaticText *m_labelLimitX;
    wxTextCtrl *m_textLowerLimitX;
    wxStaticText *m_unitLowerLimitX;
    wxTextCtrl *m_textUpperLimitX;
    wxStaticText *m_unitUpperLimitX;
    wxStaticText *m_labelLimitY;
    wxTextCtrl *m_textLowerLimitY;
    wxStaticText *m_unitLowerLimitY;
    wxTextCtrl *m_textUpperLimitY;
    wxStaticText *m_unitUpperLimitY;
    wxStaticLine *m_lineMeasure2;
    wxButton *m_buttonStart;
    wxButton *m_buttonStop;
    wxButton *m_buttonReset;
    wxButton *m_buttonSaveToFile;
    wxStaticLine *m_lineMeasure3;
    wxStaticText *m_labelResults;
    wxTextCtrl *m_textResults;
    wxStaticText *m_labelStatus;
    wxTextCtrl *m_textStatus;

    // Info page
    wxPanel *m_panelInfo;
    wxStaticText *m_labelVendorId;
    wxTextCtrl *m_textVendorId;
    wxStaticText *m_labelProductId;
    wxTextCtrl *m_textProductId;
    wxStaticLine *m_lineInfo;
    wxStaticText *m_labelUsbStatus;
    awxLed *m_ledUsbStatus;
    wxStaticText *m_labelUsbState;
    wxStaticText *m_labelInReport;
    wxStaticText *m_labelOutReport;
    wxStaticText *m_labelFeatureReport;
    wxTextCtrl *m_textInReport;
    wxTextCtrl *m_textOutReport;
    wxTextCtrl *m_textFeatureReport;

    // The frame owns the menu bar once it is attached, and the bar owns the menus appended to it.
    wxMenuBar *m_menubar;
    wxMenu *m_menuFile;
    wxMenu *m_menuView;
    wxMenu *m_menuHelp;
    wxStatusBar *m_statusBar;

    // Identifiers the framework assigned to the three menu items.
    int m_menuExitId;
    int m_menuAboutId;
    int m_menuHistoryId;
    // View > "Plot".
    int m_menuPlotId;
    // File > "Open Results…", "Save Setup…" and "Load Setup…".
    int m_menuOpenResultsId;
    int m_menuSaveSetupId;
    int m_menuLoadSetupId;
    // Like the other menu ids, this is known only at run time, so it cannot serve as a case label
    // or in a static event table.
    int m_menuRunHistoryId;

    // Skip() passes the event on to further handlers; an override that leaves it out ends the
    // processing there. SetSelection() on the notebook also sends this event, while
    // ChangeSelection() does not.
    virtual void OnNotebookPageChanged(wxNotebookEvent &event) { event.Skip(); }
    // Mark overrides with the override keyword: with a slightly different signature the compiler
    // would add a new function, and this default would go on skipping the event.
    virtual void OnActivateChannelX(wxCommandEvent &event) { event.Skip(); }
    virtual void OnModeChannelX(wxCommandEvent &event) { event.Skip(); }
    virtual void OnActivateChannelY(wxCommandEvent &event) { event.Skip(); }
    virtual void OnModeChannelY(wxCommandEvent &event) { event.Skip(); }
    virtual void OnAutoCalibration(wxCommandEvent &event) { event.Skip(); }
    virtual void OnAutoDetermination(wxCommandEvent &event) { event.Skip(); }
    virtual void OnActivePosCapX(wxCommandEvent &event) { event.Skip(); }
    virtual void OnActiveNegCapX(wxCommandEvent &event) { event.Skip(); }
    virtual void OnActivePosCapY(wxCommandEvent &event) { event.Skip(); }
    virtual void OnActiveNegCapY(wxCommandEvent &event) { event.Skip(); }
    virtual void OnConfirm(wxCommandEvent &event) { event.Skip(); }
    virtual void OnClear(wxCommandEvent &event) { event.Skip(); }
    virtual void OnInterruptMode(wxCommandEvent &event) { event.Skip(); }
    virtual void OnStart(wxCommandEvent &event) { event.Skip(); }
    virtual void OnStop(wxCommandEvent &event) { event.Skip(); }
    virtual void OnReset(wxCommandEvent &event) { event.Skip(); }
    virtual void OnSaveToFile(wxCommandEvent &event) { event.Skip(); }
    virtual void OnMenuOpenResults(wxCommandEvent &event) { event.Skip(); }
    // Skipping a menu event does not close the frame, so an override has to do that.
    virtual void OnMenuExit(wxCommandEvent &event) { event.Skip(); }
    virtual void OnMenuAbout(wxCommandEvent &event) { event.Skip(); }
    virtual void OnMenuHistory(wxCommandEvent &event) { event.Skip(); }
    virtual void OnMenuPlot(wxCommandEvent &event) { event.Skip(); }
    virtual void OnMenuSaveSetup(wxCommandEvent &event) { event.Skip(); }
    virtual void OnMenuLoadSetup(wxCommandEvent &event) { event.Skip(); }
    virtual void OnMenuRunHistory(wxCommandEvent &event) { event.Skip(); }

private:
    // The three page builders take no arguments and return nothing; their results reach the other
    // methods through the member pointers.
    void BuildSetupPage();
    void BuildMeasurePage();
    void BuildInfoPage();
    // The menu ids must be set before BindHandlers uses them, or commands would be bound to unset
    // values.
    void BuildMenuAndStatusBar();
    void NameInputControls();
    // A wxShowEvent is sent on hiding as well as on showing; IsShown() tells the two apart.
    void RefitPages(wxShowEvent &event);
    // Needed because the default style gives the user no way to enlarge the window and reach
    // controls that are cut off.
    void GrowToFitPages();
    // Static, so it sees no members: the caller must store the returned value in the matching id
    // field.
    static int AppendMenuItem(wxMenu *menu, const wxString &text);
    // Each control's event to its virtual handler, and each menu command's.
    void BindHandlers();
};
