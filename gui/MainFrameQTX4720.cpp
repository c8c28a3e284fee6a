/*
 * Builds the main window: a notebook with the Setup, Measure and Info pages, a menu bar and a
 * status bar with three fields. The constructor runs the Build methods, which store each control
 * in a member; NameInputControls then makes accessible names from the label texts, and
 * BindHandlers connects controls and menu ids to the event handlers. The helpers in the unnamed
 * namespace create the pieces that recur on the pages. Each time the frame is shown, RefitPages
 * lays the pages out again and GrowToFitPages enlarges the frame if something does not fit. The
 * parent windows own the controls, so the members are only there to reach them.
 */
#include "MainFrameQTX4720.h"

#include <algorithm>

#include "Accessibility.h"
#include "CompactStyle.h"
#include "SetupDefaults.h"

#include "awxLed.h"

#include <wx/font.h>

namespace {

// Every grid is a flex grid that sizes rows and columns to their contents and never stretches.
wxFlexGridSizer *MakeGrid(int columns, int rowGap = 0)
{
    // Zero rows lets the grid add rows as items arrive, filling each row from left to right. Cells
    // must therefore be added in reading order, and a cell left out shifts all the later ones by
    // one place.
    wxFlexGridSizer *grid = new wxFlexGridSizer(0, columns, rowGap, 0);
    // No row or column is marked growable, so space that a page gives the grid beyond its contents
    // stays empty at the right and bottom. With both directions flexible, the grow mode set next
    // has no direction left to act on.
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    return grid;
}

// An empty cell; in a grid it keeps a column at least this wide.
void AddGap(wxSizer *sizer, int width, int height = 0, int proportion = 1)
{
    // Grids ignore the proportion; in a box sizer it claims a share of the spare space. No side
    // flag such as wxALL is given, so the border of 5 adds nothing and the gap is width by height.
    sizer->Add(width, height, proportion, wxEXPAND, 5);
}

// Wrap(-1) turns wrapping off, so the text breaks only where the label itself holds a line break.
wxStaticText *MakeLabel(wxWindow *parent, const wxString &label)
{
    wxStaticText *text = new wxStaticText(parent, wxID_ANY, label);
    text->Wrap(-1);
    return text;
}

wxTextCtrl *MakeTextField(wxWindow *parent, const wxString &value, long style = 0,
                          const wxSize &size = wxDefaultSize)
{
    return new wxTextCtrl(parent, wxID_ANY, value, wxDefaultPosition, size, style);
}

// No face is named: size, weight and underline are set here, and the face comes from the
// platform's default family.
wxFont DefaultFamilyFont(int points, wxFontWeight weight, bool underlined = false)
{
    return wxFont(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight, underlined, wxEmptyString);
}

// A fixed 10 points, so headings do not follow NormalPointSize as BoldFont and PlainFont do.
wxFont HeadingFont()
{
    return DefaultFamilyFont(10, wxFONTWEIGHT_BOLD, true);
}

// The window's normal size is the compact style's, not the desktop's (see CompactStyle.h).
wxFont BoldFont()
{
    return DefaultFamilyFont(NormalPointSize(), wxFONTWEIGHT_BOLD);
}

// For a control that gets an explicit font but should look like its siblings in size and weight.
wxFont PlainFont()
{
    return DefaultFamilyFont(NormalPointSize(), wxFONTWEIGHT_NORMAL);
}

// Tahoma is rarely installed on Linux; fontconfig substitutes a sans face of its choice.
wxFont TahomaFont(wxFontWeight weight)
{
    // The size is a fixed 8 points and does not follow the system's GUI font. The swiss family
    // steers the substitute towards a sans face where Tahoma is missing.
    return wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, weight, false, wxT("Tahoma"));
}

// A grid cell cannot both fill and centre on both axes; filling across and centring down keeps
// each control on the middle line of its row.
const int CENTRED = wxALIGN_CENTER_VERTICAL | wxEXPAND | wxALL;

// Minimum widths in pixels. They keep the two mode choices alike, and the four command buttons of
// the Measure page alike, although their texts differ in length.
const int MODE_CHOICE_WIDTH = 150;
const int MEASURE_BUTTON_WIDTH = 100;

wxChoice *MakeModeChoice(wxWindow *parent)
{
    // The order of these Add calls fixes the selection index of each mode: SINGLE_ENDED_MODE_TEXT
    // is 0 and DIFFERENTIAL_MODE_TEXT is 1. Swapping them changes what the choice reports for a
    // mode.
    wxArrayString modes;
    modes.Add(wxString(qtx::SINGLE_ENDED_MODE_TEXT));
    modes.Add(wxString(qtx::DIFFERENTIAL_MODE_TEXT));
    wxChoice *choice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, modes, 0);
    // One past the last item: the native control shows no selection until the user picks a mode.
    choice->SetSelection(static_cast<int>(modes.GetCount()));
    choice->SetMinSize(wxSize(MODE_CHOICE_WIDTH, -1));
    return choice;
}

// Call this last, when all of the page's controls are in the sizer: Fit sizes the panel to the
// minimum that those controls need, and anything added later would not be counted. The panel owns
// the sizer afterwards.
void FinishPage(wxPanel *panel, wxSizer *sizer)
{
    panel->SetSizer(sizer);
    panel->Layout();
    sizer->Fit(panel);
}

} // namespace

MainFrameQTX4720::MainFrameQTX4720(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                                   const wxSize &size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    // Comes before any control exists, so the pages are built and measured inside a frame that
    // already has the compact style.
    ApplyCompactControlStyle(this);
    // Default sizes set neither a minimum nor a maximum, so these hints do not hold back the
    // SetSize call in GrowToFitPages.
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    wxBoxSizer *mainSizer = new wxBoxSizer(wxVERTICAL);
    m_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);

    // Each call appends its page, so the order of the calls is the order of the tabs: Setup is 0,
    // Measure 1, Info 2. The page change handler is bound only later, so adding and selecting
    // pages here does not call it.
    BuildSetupPage();
    BuildMeasurePage();
    BuildInfoPage();

    mainSizer->Add(m_notebook, 1, wxEXPAND, 5);
    SetSizer(mainSizer);
    // The frame keeps its given size: no Fit and no Centre (but see GrowToFitPages).
    Layout();

    // The menus must come before BindHandlers, which uses the ids stored here; NameInputControls
    // reads the texts of the labels made with the pages.
    BuildMenuAndStatusBar();
    NameInputControls();
    BindHandlers();
    Bind(wxEVT_SHOW, &MainFrameQTX4720::RefitPages, this);
}

// The child windows still exist while this body runs, since the base class deletes them
// afterwards, so m_notebook can be used. Event, method and object must be the same as in
// BindHandlers for the binding to be found.
MainFrameQTX4720::~MainFrameQTX4720()
{
    // The notebook may report a page change while wxWindow destroys it, after this class is gone.
    m_notebook->Unbind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MainFrameQTX4720::OnNotebookPageChanged, this);
}

// Fills the page from top to bottom: the two channels, the calibration, the four capacitances, and
// a row with the gauge and the two buttons. The text fields start empty; the calibration defaults
// appear only in the hints beside them.
void MainFrameQTX4720::BuildSetupPage()
{
    m_panelSetup = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel *page = m_panelSetup;
    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);

    m_labelGeneralSettings = MakeLabel(page, wxT("General Settings"));
    m_labelGeneralSettings->SetFont(HeadingFont());
    m_labelGeneralSettings->SetMinSize(wxSize(-1, 20));
    pageSizer->Add(m_labelGeneralSettings, 0, wxALL, 5);

    // Five cells to a row: label, 30-pixel gap, check box, gap, mode choice.
    wxFlexGridSizer *channelGrid = MakeGrid(5);
    m_labelChannelX = MakeLabel(page, wxT("Channel X"));
    m_labelChannelX->SetFont(BoldFont());
    channelGrid->Add(m_labelChannelX, 0, CENTRED, 5);
    AddGap(channelGrid, 30);
    m_checkChannelX = new wxCheckBox(page, wxID_ANY, wxT("Activate"));
    channelGrid->Add(m_checkChannelX, 0, CENTRED, 5);
    AddGap(channelGrid, 30);
    m_choiceModeX = MakeModeChoice(page);
    channelGrid->Add(m_choiceModeX, 0, CENTRED, 5);

    // This label is the sixth cell added, so the grid starts its second row here.
    m_labelChannelY = MakeLabel(page, wxT("Channel Y"));
    m_labelChannelY->SetFont(BoldFont());
    channelGrid->Add(m_labelChannelY, 0, CENTRED, 5);
    AddGap(channelGrid, 30);
    m_checkChannelY = new wxCheckBox(page, wxID_ANY, wxT("Activate"));
    channelGrid->Add(m_checkChannelY, 0, CENTRED, 5);
    AddGap(channelGrid, 30);
    m_choiceModeY = MakeModeChoice(page);
    channelGrid->Add(m_choiceModeY, 0, CENTRED, 5);
    pageSizer->Add(channelGrid, 0, wxEXPAND, 5);

    m_lineSetup1 = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    pageSizer->Add(m_lineSetup1, 0, wxEXPAND | wxALL, 5);

    m_labelCalibration = MakeLabel(page, wxT("Calibration"));
    m_labelCalibration->SetFont(HeadingFont());
    pageSizer->Add(m_labelCalibration, 0, wxALL, 5);

    // Four cells to a row: label, gap, input, hint.
    wxFlexGridSizer *calibrationGrid = MakeGrid(4);
    m_labelAutoCalibration = MakeLabel(page, wxT("Automatic Calibration"));
    calibrationGrid->Add(m_labelAutoCalibration, 0, CENTRED, 5);
    AddGap(calibrationGrid, 35);
    m_checkAutoCalibration = new wxCheckBox(page, wxID_ANY, wxEmptyString);
    // Without wxEXPAND the box keeps its natural width; its column is as wide as the 150-pixel
    // fields below it.
    calibrationGrid->Add(m_checkAutoCalibration, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Fills the cell where the other two rows have their hint. Without it the label for channel X
    // would slide up into this row.
    AddGap(calibrationGrid, 35);

    m_labelCalibConstX = MakeLabel(page, wxT("Calibration Constant Channel X"));
    calibrationGrid->Add(m_labelCalibConstX, 0, CENTRED, 5);
    AddGap(calibrationGrid, 35);
    m_textCalibConstX = MakeTextField(page, wxEmptyString, 0, wxSize(150, -1));
    calibrationGrid->Add(m_textCalibConstX, 0, CENTRED, 5);
    // Both channels' hints take their value from the same function, so they show the same default.
    m_hintCalibConstX = MakeLabel(page, wxT("(default: ") + wxString(qtx::CalibConstDefaultText()) + wxT(")"));
    calibrationGrid->Add(m_hintCalibConstX, 0, CENTRED, 5);

    m_labelCalibConstY = MakeLabel(page, wxT("Calibration Constant Channel Y"));
    calibrationGrid->Add(m_labelCalibConstY, 0, CENTRED, 5);
    AddGap(calibrationGrid, 35);
    m_textCalibConstY = MakeTextField(page, wxEmptyString, 0, wxSize(150, -1));
    calibrationGrid->Add(m_textCalibConstY, 0, CENTRED, 5);
    m_hintCalibConstY = MakeLabel(page, wxT("(default: ") + wxString(qtx::CalibConstDefaultText()) + wxT(")"));
    calibrationGrid->Add(m_hintCalibConstY, 0, CENTRED, 5);
    pageSizer->Add(calibrationGrid, 0, wxEXPAND, 5);

    m_lineSetup2 = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    pageSizer->Add(m_lineSetup2, 0, wxEXPAND | wxALL, 5);

    m_labelAdjustCapacitance = MakeLabel(page, wxT("Adjust Capacitance"));
    m_labelAdjustCapacitance->SetFont(HeadingFont());
    pageSizer->Add(m_labelAdjustCapacitance, 0, wxALL, 5);

    wxFlexGridSizer *determinationGrid = MakeGrid(3);
    m_labelAutoDetermination = MakeLabel(page, wxT("Automatic Determination"));
    determinationGrid->Add(m_labelAutoDetermination, 1, CENTRED, 5);
    // The height of 23 keeps the row at least that tall, whatever the label and the check box
    // need.
    AddGap(determinationGrid, 60, 23);
    m_checkAutoDetermination = new wxCheckBox(page, wxID_ANY, wxEmptyString);
    determinationGrid->Add(m_checkAutoDetermination, 1, CENTRED, 5);
    pageSizer->Add(determinationGrid, 0, wxEXPAND, 5);

    wxFlexGridSizer *capacitanceGrid = MakeGrid(6);
    // One row of the capacitance table. The members are references to the class's own pointers, so
    // the loop below stores each new control straight into the class; plain pointers would receive
    // the controls and leave the class members unset. A const row does not prevent this, because
    // const does not reach through a reference.
    struct CapacitanceRow {
        wxStaticText *&label;
        wxCheckBox *&check;
        wxTextCtrl *&text;
        wxStaticText *&unit;
        const wxChar *caption;
    };
    const CapacitanceRow rows[] = {
        {m_labelPosCapX, m_checkPosCapX, m_textPosCapX, m_unitPosCapX, wxT("Positive Capacitance on Channel X")},
        {m_labelNegCapX, m_checkNegCapX, m_textNegCapX, m_unitNegCapX, wxT("Negative Capacitance on Channel X")},
        {m_labelPosCapY, m_checkPosCapY, m_textPosCapY, m_unitPosCapY, wxT("Positive Capacitance on Channel Y")},
        {m_labelNegCapY, m_checkNegCapY, m_textNegCapY, m_unitNegCapY, wxT("Negative Capacitance on Channel Y")},
    };
    // A column is as wide as its widest cell, so 15 and 25 pixels are needed once. The later rows
    // pass a width of 0 but still add their gaps, because each row must fill six cells: label,
    // gap, check box, gap, field, unit.
    bool firstRow = true;
    for (const CapacitanceRow &row : rows) {
        row.label = MakeLabel(page, row.caption);
        capacitanceGrid->Add(row.label, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // The first row's spacers set the column widths for all four rows.
        AddGap(capacitanceGrid, firstRow ? 15 : 0);
        row.check = new wxCheckBox(page, wxID_ANY, wxT("Active"));
        capacitanceGrid->Add(row.check, 0, wxALIGN_CENTER | wxALL, 5);
        AddGap(capacitanceGrid, firstRow ? 25 : 0);
        row.text = MakeTextField(page, wxEmptyString);
        capacitanceGrid->Add(row.text, 0, wxALL, 5);
        row.unit = MakeLabel(page, wxT("pF"));
        capacitanceGrid->Add(row.unit, 0, wxALL, 5);
        firstRow = false;
    }
    // An explicit font, though a plain one: RefitPages measures this label again if its font
    // differs from the page's.
    m_labelNegCapX->SetFont(PlainFont());
    pageSizer->Add(capacitanceGrid, 0, wxEXPAND, 5);

    m_lineSetup3 = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    pageSizer->Add(m_lineSetup3, 0, wxEXPAND | wxALL, 5);

    wxFlexGridSizer *commandGrid = MakeGrid(4);
    // The range of 100 means that values run from 0 to 100.
    m_gaugeSetup = new wxGauge(page, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    m_gaugeSetup->SetValue(0);
    m_gaugeSetup->SetMinSize(wxSize(250, -1));
    commandGrid->Add(m_gaugeSetup, 0, CENTRED, 5);
    AddGap(commandGrid, 50);
    m_buttonConfirm = new wxButton(page, wxID_ANY, wxT("Confirm"));
    m_buttonConfirm->SetFont(BoldFont());
    commandGrid->Add(m_buttonConfirm, 1, CENTRED, 5);
    m_buttonClear = new wxButton(page, wxID_ANY, wxT("Clear"));
    m_buttonClear->SetFont(BoldFont());
    commandGrid->Add(m_buttonClear, 1, CENTRED, 5);
    pageSizer->Add(commandGrid, 0, wxEXPAND, 5);

    FinishPage(page, pageSizer);
    // The last argument selects the page, so the window opens on Setup; the other two pages pass
    // false.
    m_notebook->AddPage(page, wxT("Setup"), true);
}

// Fills the page with the run settings, the interrupt mode and its limits, the command buttons,
// and the result and status fields. The four run settings start with the defaults that their hints
// name (1, 0, 0 and 1), while the interrupt fields start empty. If a default changes, both its
// start value and its hint text must change.
void MainFrameQTX4720::BuildMeasurePage()
{
    m_panelMeasure = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel *page = m_panelMeasure;
    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);

    m_labelMeasureSettings = MakeLabel(page, wxT("Measure Settings"));
    m_labelMeasureSettings->SetFont(HeadingFont());
    pageSizer->Add(m_labelMeasureSettings, 0, wxALL, 5);

    // Each row: label, spacer, field, unit, spacer, hint. The first row has no unit and carries
    // the spacers that set the column widths.
    wxFlexGridSizer *settingsGrid = MakeGrid(6);
    m_labelNumMeasurements = MakeLabel(page, wxT("Number of Measurements"));
    settingsGrid->Add(m_labelNumMeasurements, 0, wxALL, 5);
    AddGap(settingsGrid, 20);
    m_textNumMeasurements = MakeTextField(page, wxT("1"), wxTE_RIGHT);
    settingsGrid->Add(m_textNumMeasurements, 0, wxALL, 5);
    // This gap takes the place of the unit, which a count does not have; the next one is the
    // 25-pixel column before the hint.
    AddGap(settingsGrid, 0);
    AddGap(settingsGrid, 25);
    m_hintNumMeasurements = MakeLabel(page, wxT("(default: 1)   {1..4095}"));
    settingsGrid->Add(m_hintNumMeasurements, 0, wxALL, 5);

    // One settings row. As in CapacitanceRow, the references let the loop set the class members;
    // the other four members are the texts, of which value is what the field holds at the start.
    struct SettingRow {
        wxStaticText *&label;
        wxTextCtrl *&text;
        wxStaticText *&unit;
        wxStaticText *&hint;
        const wxChar *caption;
        const wxChar *value;
        const wxChar *unitText;
        const wxChar *hintText;
    };
    const SettingRow rows[] = {
        {m_labelStartupTime, m_textStartupTime, m_unitStartupTime, m_hintStartupTime, wxT("StartUp Time"), wxT("0"),
         wxT("sec"), wxT("(default: 0)  {0..255}")},
        {m_labelMeasureInterval, m_textMeasureInterval, m_unitMeasureInterval, m_hintMeasureInterval,
         wxT("Measure Interval"), wxT("0"), wxT("sec"), wxT("(default: 0)  {0..255}")},
        {m_labelAverage, m_textAverage, m_unitAverage, m_hintAverage, wxT("Average"), wxT("1"), wxT(""),
         wxT("(default: 1)  {1..15}")},
    };
    for (const SettingRow &row : rows) {
        row.label = MakeLabel(page, row.caption);
        settingsGrid->Add(row.label, 0, wxALL, 5);
        AddGap(settingsGrid, 0);
        row.text = MakeTextField(page, row.value, wxTE_RIGHT);
        settingsGrid->Add(row.text, 0, wxALL, 5);
        // Created for each row, so that the fourth cell is filled and the hint stays in the sixth.
        row.unit = MakeLabel(page, row.unitText);
        settingsGrid->Add(row.unit, 0, wxALL, 5);
        AddGap(settingsGrid, 0);
        row.hint = MakeLabel(page, row.hintText);
        settingsGrid->Add(row.hint, 0, wxALL, 5);
    }
    pageSizer->Add(settingsGrid, 0, wxEXPAND, 5);

    m_lineMeasure1 = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    pageSizer->Add(m_lineMeasure1, 0, wxEXPAND | wxALL, 5);

    wxFlexGridSizer *switchGrid = MakeGrid(3);
    m_labelInterruptMode = MakeLabel(page, wxT("Interrupt Mode"));
    m_labelInterruptMode->SetFont(HeadingFont());
    switchGrid->Add(m_labelInterruptMode, 0, wxALL, 5);
    AddGap(switchGrid, 42);
    m_checkInterruptMode = new wxCheckBox(page, wxID_ANY, wxT("Activate"));
    switchGrid->Add(m_checkInterruptMode, 0, wxALL, 5);
    pageSizer->Add(switchGrid, 0, wxEXPAND, 5);

    // Seven cells to a row: caption, gap, lower field, unit, gap, upper field, unit. The first row
    // uses the lower field's column for the interrupt time, and its gaps of 75 and 28 set the
    // width of the two spacer columns for all rows.
    wxFlexGridSizer *interruptGrid = MakeGrid(7);
    m_labelInterruptTime = MakeLabel(page, wxT("Interrupt Time"));
    interruptGrid->Add(m_labelInterruptTime, 0, wxALL, 5);
    AddGap(interruptGrid, 75);
    m_textInterruptTime = MakeTextField(page, wxEmptyString);
    interruptGrid->Add(m_textInterruptTime, 0, wxALL, 5);
    m_unitInterruptTime = MakeLabel(page, wxT("ms"));
    interruptGrid->Add(m_unitInterruptTime, 0, wxALL, 5);
    AddGap(interruptGrid, 28);
    // Takes the sixth cell, in the column of the upper limits; the gap after it takes the seventh,
    // so that the headings start a new row.
    m_labelInterruptSpare = MakeLabel(page, wxEmptyString);
    interruptGrid->Add(m_labelInterruptSpare, 0, wxALL, 5);
    AddGap(interruptGrid, 0);

    // The row of headings: two gaps, the lower heading in the third cell, two gaps, the upper
    // heading in the sixth and one gap, which makes 2 + 1 + 2 + 1 + 1 = 7. Each heading thus
    // stands above its column of fields.
    AddGap(interruptGrid, 0);
    AddGap(interruptGrid, 0);
    m_labelLowerLimit = MakeLabel(page, wxT("Lower Interrupt Limit"));
    interruptGrid->Add(m_labelLowerLimit, 0, wxALL, 5);
    AddGap(interruptGrid, 0);
    AddGap(interruptGrid, 0);
    m_labelUpperLimit = MakeLabel(page, wxT("Upper Interrupt Limit"));
    interruptGrid->Add(m_labelUpperLimit, 0, wxALL, 5);
    AddGap(interruptGrid, 0);

    // One channel's pair of limits, again with references into the class. The loop adds seven
    // cells for each row, in the column order of the grid above.
    struct LimitRow {
        wxStaticText *&label;
        wxTextCtrl *&lower;
        wxStaticText *&lowerUnit;
        wxTextCtrl *&upper;
        wxStaticText *&upperUnit;
        const wxChar *caption;
    };
    const LimitRow limitRows[] = {
        {m_labelLimitX, m_textLowerLimitX, m_unitLowerLimitX, m_textUpperLimitX, m_unitUpperLimitX, wxT("Channel X")},
        {m_labelLimitY, m_textLowerLimitY, m_unitLowerLimitY, m_textUpperLimitY, m_unitUpperLimitY, wxT("Channel Y")},
    };
    for (const LimitRow &row : limitRows) {
        row.label = MakeLabel(page, row.caption);
        interruptGrid->Add(row.label, 0, wxALL, 5);
        AddGap(interruptGrid, 0);
        row.lower = MakeTextField(page, wxEmptyString);
        interruptGrid->Add(row.lower, 0, wxALL, 5);
        row.lowerUnit = MakeLabel(page, wxT("pF"));
        interruptGrid->Add(row.lowerUnit, 0, wxALL, 5);
        AddGap(interruptGrid, 0);
        row.upper = MakeTextField(page, wxEmptyString);
        interruptGrid->Add(row.upper, 0, wxALL, 5);
        row.upperUnit = MakeLabel(page, wxT("pF"));
        interruptGrid->Add(row.upperUnit, 0, wxALL, 5);
    }
    pageSizer->Add(interruptGrid, 0, wxEXPAND, 5);

    m_lineMeasure2 = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    m_lineMeasure2->SetMinSize(wxSize(-1, 3));
    pageSizer->Add(m_lineMeasure2, 0, wxEXPAND | wxALL, 5);

    // Four buttons and three gaps of 12 pixels make seven cells, so all the buttons stand in one
    // row.
    wxFlexGridSizer *commandGrid = MakeGrid(7);
    m_buttonStart = new wxButton(page, wxID_ANY, wxT("Start"));
    m_buttonStop = new wxButton(page, wxID_ANY, wxT("Stop"));
    m_buttonReset = new wxButton(page, wxID_ANY, wxT("Reset"));
    m_buttonSaveToFile = new wxButton(page, wxID_ANY, wxT("Save To File"));
    m_buttonStart->SetFont(BoldFont());
    m_buttonStop->SetFont(BoldFont());
    m_buttonReset->SetFont(BoldFont());
    m_buttonSaveToFile->SetFont(TahomaFont(wxFONTWEIGHT_BOLD));
    for (wxButton *button : {m_buttonStart, m_buttonStop, m_buttonReset, m_buttonSaveToFile})
        button->SetMinSize(wxSize(MEASURE_BUTTON_WIDTH, -1));
    commandGrid->Add(m_buttonStart, 1, CENTRED, 5);
    AddGap(commandGrid, 12);
    commandGrid->Add(m_buttonStop, 0, wxALL, 5);
    AddGap(commandGrid, 12);
    commandGrid->Add(m_buttonReset, 0, wxALL, 5);
    AddGap(commandGrid, 12);
    commandGrid->Add(m_buttonSaveToFile, 0, wxALL, 5);
    pageSizer->Add(commandGrid, 0, wxEXPAND | wxALL, 5);

    m_lineMeasure3 = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    pageSizer->Add(m_lineMeasure3, 0, wxEXPAND | wxALL, 5);

    wxFlexGridSizer *resultsGrid = MakeGrid(3);
    m_labelResults = MakeLabel(page, wxT("Results"));
    m_labelResults->SetFont(DefaultFamilyFont(10, wxFONTWEIGHT_BOLD));
    resultsGrid->Add(m_labelResults, 0, wxALL, 5);
    AddGap(resultsGrid, 50);
    // Read-only stops the user's typing, not the program, which can still set or append text.
    m_textResults = MakeTextField(page, wxEmptyString, wxTE_MULTILINE | wxTE_READONLY);
    m_textResults->SetMinSize(wxSize(350, 50));
    resultsGrid->Add(m_textResults, 1, CENTRED, 5);
    pageSizer->Add(resultsGrid, 0, wxEXPAND | wxALL, 5);

    wxFlexGridSizer *statusGrid = MakeGrid(3);
    m_labelStatus = MakeLabel(page, wxT("Status"));
    m_labelStatus->SetFont(DefaultFamilyFont(10, wxFONTWEIGHT_BOLD));
    statusGrid->Add(m_labelStatus, 0, wxALL, 5);
    // Results and Status are in separate grids, which share no column widths. The gap of 55
    // against 50 makes up for some of the difference between the two words, so that the fields
    // start at nearly the same place.
    AddGap(statusGrid, 55);
    m_textStatus = MakeTextField(page, wxEmptyString);
    m_textStatus->SetMinSize(wxSize(350, -1));
    statusGrid->Add(m_textStatus, 1, wxEXPAND | wxALL, 5);
    pageSizer->Add(statusGrid, 0, wxEXPAND | wxALL, 5);

    FinishPage(page, pageSizer);
    m_notebook->AddPage(page, wxT("Measure"), false);
}

// Fills the page with the two identifiers, the USB state and the three report fields. It shows the
// state without a connection: empty fields, the LED off and the word "Disconnected".
void MainFrameQTX4720::BuildInfoPage()
{
    m_panelInfo = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel *page = m_panelInfo;
    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);
    // A fixed 8 points, equal to the compact style's size under GTK; on Windows it does not follow
    // the GUI font.
    const wxFont labelFont = DefaultFamilyFont(8, wxFONTWEIGHT_BOLD);

    wxFlexGridSizer *idGrid = MakeGrid(5, 10);
    // A blank first row puts the identifiers one row gap below the tabs.
    for (int column = 0; column < 5; ++column)
        AddGap(idGrid, 0);
    m_labelVendorId = MakeLabel(page, wxT("VendorID"));
    m_labelVendorId->SetFont(labelFont);
    idGrid->Add(m_labelVendorId, 1, CENTRED, 5);
    m_textVendorId = MakeTextField(page, wxEmptyString);
    idGrid->Add(m_textVendorId, 1, CENTRED, 5);
    AddGap(idGrid, 75);
    m_labelProductId = MakeLabel(page, wxT("ProductID"));
    m_labelProductId->SetFont(labelFont);
    idGrid->Add(m_labelProductId, 1, CENTRED, 5);
    m_textProductId = MakeTextField(page, wxEmptyString);
    idGrid->Add(m_textProductId, 1, CENTRED, 5);
    pageSizer->Add(idGrid, 0, wxEXPAND | wxALL, 5);

    // The proportion must be 0 here: this is the vertical page sizer, where the default of 1 would
    // give the gap a share of the spare height instead of a steady 5 pixels.
    AddGap(pageSizer, 0, 5, 0);
    m_lineInfo = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    pageSizer->Add(m_lineInfo, 0, wxEXPAND | wxALL, 5);
    AddGap(pageSizer, 0, 5, 0);

    wxFlexGridSizer *linkGrid = MakeGrid(4);
    m_labelUsbStatus = MakeLabel(page, wxT("USB Status"));
    m_labelUsbStatus->SetFont(labelFont);
    linkGrid->Add(m_labelUsbStatus, 0, wxALIGN_CENTER | wxALL, 5);
    AddGap(linkGrid, 80);
    m_ledUsbStatus = new awxLed(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, LED_RED, 0, 500);
    // Off, in agreement with the text of the label that follows; whatever changes one must change
    // the other.
    m_ledUsbStatus->SetState(LED_OFF);
    linkGrid->Add(m_ledUsbStatus, 0, wxALL, 5);
    m_labelUsbState = MakeLabel(page, wxT("Disconnected"));
    m_labelUsbState->SetFont(TahomaFont(wxFONTWEIGHT_NORMAL));
    linkGrid->Add(m_labelUsbState, 0, wxALL, 5);
    pageSizer->Add(linkGrid, 0, wxEXPAND, 5);

    wxFlexGridSizer *reportGrid = MakeGrid(3);
    // The three gaps form an empty first row, 10 pixels high, that sets the headings off from the
    // USB state.
    AddGap(reportGrid, 0, 10);
    AddGap(reportGrid, 0);
    AddGap(reportGrid, 0);
    m_labelInReport = MakeLabel(page, wxT("IN Report"));
    m_labelOutReport = MakeLabel(page, wxT("OUT Report"));
    m_labelFeatureReport = MakeLabel(page, wxT("Feature Report"));
    m_textInReport = MakeTextField(page, wxEmptyString);
    m_textOutReport = MakeTextField(page, wxEmptyString);
    m_textFeatureReport = MakeTextField(page, wxEmptyString);
    // The grid fills row by row, so the three headings go in first and the three fields after
    // them. Both loops must keep the same order, or a field ends up under the wrong heading.
    for (wxStaticText *label : {m_labelInReport, m_labelOutReport, m_labelFeatureReport})
        reportGrid->Add(label, 0, wxALL, 5);
    for (wxTextCtrl *text : {m_textInReport, m_textOutReport, m_textFeatureReport}) {
        text->SetMinSize(wxSize(150, -1));
        reportGrid->Add(text, 0, wxALL, 5);
    }
    pageSizer->Add(reportGrid, 0, wxEXPAND, 5);
    AddGap(pageSizer, 0, 5, 0);

    FinishPage(page, pageSizer);
    m_notebook->AddPage(page, wxT("Info"), false);
}

// GTK applies a font set on a control only once the control is realized, which happens when the
// frame is first shown; until then a control with its own font reports the size of the page's
// font, and a bold heading gets too little room and wraps out of sight. Measuring those controls
// again at show time gives them their room; the others keep the sizes the pages were built with.
void MainFrameQTX4720::RefitPages(wxShowEvent &event)
{
    // Skipped before the early return, so that other handlers of the show event still run in
    // either case.
    event.Skip();
    // The same event also reports that the frame is being hidden, when there is nothing to
    // measure.
    if (!event.IsShown())
        return;
    for (wxPanel *page : {m_panelSetup, m_panelMeasure, m_panelInfo}) {
        for (wxWindow *child : page->GetChildren()) {
            // A control without a font of its own has the page's, so this picks out those that
            // were given one. Clearing the stored best size makes the Layout call below ask the
            // control for its size again.
            if (child->GetFont() != page->GetFont())
                child->InvalidateBestSize();
        }
        page->Layout();
    }
    // Must follow the loop, because it compares the positions that the layouts have just set.
    GrowToFitPages();
}

// The pages were laid out for 500 x 600 with fonts of one size; other systems' fonts are wider
// (Windows' own put the Measure page's hints and units past the right edge). A control out of
// sight is worse than a frame a few pixels larger: once shown, where a control reaches past its
// page, the frame grows by what is missing, and stays fixed at that size.
void MainFrameQTX4720::GrowToFitPages()
{
    // Starting from zero means that a control with room to spare cannot make the value negative,
    // so the frame never shrinks here.
    wxSize missing(0, 0);
    for (wxPanel *page : {m_panelSetup, m_panelMeasure, m_panelInfo}) {
        const wxSize room = page->GetClientSize();
        for (wxWindow *child : page->GetChildren()) {
            // GetRight and GetBottom give the last pixel inside the control, hence the + 1 below.
            // On a page 500 wide, a control at x = 400 with a width of 120 ends at pixel 519, and
            // 519 + 1 - 500 = 20 pixels are missing.
            const wxRect rect = child->GetRect();
            missing.x = std::max(missing.x, rect.GetRight() + 1 - room.x);
            missing.y = std::max(missing.y, rect.GetBottom() + 1 - room.y);
        }
    }
    // The values are the largest overshoot found on any of the three pages. The frame's sizer
    // gives the notebook all the room, so growing the frame passes the extra on to the pages. When
    // everything fits, the size is left alone, so showing the frame again does not by itself
    // enlarge it.
    if (missing.x > 0 || missing.y > 0) {
        SetSize(GetSize() + missing);
        Layout();
    }
}

// Each input control is named by the labels of its row (and column), so a screen reader reads
// "Number of Measurements" instead of "text". A check box's own word ("Activate", "Active")
// follows, so that each name says what the box switches.
void MainFrameQTX4720::NameInputControls()
{
    // Pairs each input control with the labels that describe it. The order of the labels is the
    // order of the words in the name, and the first one is also passed on as the label the control
    // belongs to; for the limit fields that is the column heading. Each entry needs at least one
    // label, since front() below must not be called on an empty list. A new input control needs an
    // entry here to get a name.
    const struct {
        wxControl *control;
        std::vector<wxStaticText *> labels;
    } controls[] = {
        {m_checkChannelX, {m_labelChannelX}},
        {m_choiceModeX, {m_labelChannelX}},
        {m_checkChannelY, {m_labelChannelY}},
        {m_choiceModeY, {m_labelChannelY}},
        {m_checkAutoCalibration, {m_labelAutoCalibration}},
        {m_textCalibConstX, {m_labelCalibConstX}},
        {m_textCalibConstY, {m_labelCalibConstY}},
        {m_checkAutoDetermination, {m_labelAutoDetermination}},
        {m_checkPosCapX, {m_labelPosCapX}},
        {m_textPosCapX, {m_labelPosCapX}},
        {m_checkNegCapX, {m_labelNegCapX}},
        {m_textNegCapX, {m_labelNegCapX}},
        {m_checkPosCapY, {m_labelPosCapY}},
        {m_textPosCapY, {m_labelPosCapY}},
        {m_checkNegCapY, {m_labelNegCapY}},
        {m_textNegCapY, {m_labelNegCapY}},
        {m_textNumMeasurements, {m_labelNumMeasurements}},
        {m_textStartupTime, {m_labelStartupTime}},
        {m_textMeasureInterval, {m_labelMeasureInterval}},
        {m_textAverage, {m_labelAverage}},
        {m_checkInterruptMode, {m_labelInterruptMode}},
        {m_textInterruptTime, {m_labelInterruptTime}},
        {m_textLowerLimitX, {m_labelLowerLimit, m_labelLimitX}},
        {m_textUpperLimitX, {m_labelUpperLimit, m_labelLimitX}},
        {m_textLowerLimitY, {m_labelLowerLimit, m_labelLimitY}},
        {m_textUpperLimitY, {m_labelUpperLimit, m_labelLimitY}},
        {m_textResults, {m_labelResults}},
        {m_textStatus, {m_labelStatus}},
        {m_textVendorId, {m_labelVendorId}},
        {m_textProductId, {m_labelProductId}},
        {m_textInReport, {m_labelInReport}},
        {m_textOutReport, {m_labelOutReport}},
        {m_textFeatureReport, {m_labelFeatureReport}},
    };
    for (const auto &c : controls) {
        // The label texts are joined with single spaces: m_textLowerLimitX becomes "Lower
        // Interrupt Limit Channel X". A check box adds its own word, so m_checkChannelX becomes
        // "Channel X Activate", which tells it from the mode choice named "Channel X".
        wxString name;
        for (wxStaticText *label : c.labels)
            name += (name.empty() ? wxString() : wxString(" ")) + label->GetLabel();
        // dynamic_cast, not wxDynamicCast: that one casts down before it checks.
        if (dynamic_cast<wxCheckBox *>(c.control) && !c.control->GetLabel().empty())
            name += " " + c.control->GetLabel();
        SetAccessibleName(c.control, name, c.labels.front());
    }
}

// Builds the three menus and keeps the id of each item in a member, from which BindHandlers later
// connects the commands.
void MainFrameQTX4720::BuildMenuAndStatusBar()
{
    m_menubar = new wxMenuBar(0);

    m_menuFile = new wxMenu();
    // The part after the tab is the shortcut: wx shows it beside the item and makes the key
    // trigger the command. Changing that text changes the key.
    m_menuOpenResultsId = AppendMenuItem(m_menuFile, wxT("Open Results\u2026\tCTRL+O"));
    m_menuSaveSetupId = AppendMenuItem(m_menuFile, wxT("Save Setup\u2026"));
    m_menuLoadSetupId = AppendMenuItem(m_menuFile, wxT("Load Setup\u2026"));
    m_menuRunHistoryId = AppendMenuItem(m_menuFile, wxT("Run History\u2026"));
    m_menuExitId = AppendMenuItem(m_menuFile, wxT("Exit\tALT+F4"));
    m_menubar->Append(m_menuFile, wxT("File"));

    m_menuView = new wxMenu();
    m_menuPlotId = AppendMenuItem(m_menuView, wxT("Plot\tCTRL+P"));
    m_menubar->Append(m_menuView, wxT("View"));

    m_menuHelp = new wxMenu();
    m_menuAboutId = AppendMenuItem(m_menuHelp, wxT("About\tALT+F1"));
    m_menuHistoryId = AppendMenuItem(m_menuHelp, wxT("History"));
    m_menubar->Append(m_menuHelp, wxT("Help"));

    // From here on the frame owns the menu bar, which in turn owns its menus and their items.
    SetMenuBar(m_menubar);

    m_statusBar = CreateStatusBar(3, wxST_SIZEGRIP, wxID_ANY);
}

// With wxID_ANY wx picks an unused id, which is known only once the item exists, so it is read
// back and returned. The menu takes ownership of the item, and the caller has only the id to keep.
int MainFrameQTX4720::AppendMenuItem(wxMenu *menu, const wxString &text)
{
    wxMenuItem *item = new wxMenuItem(menu, wxID_ANY, text, wxEmptyString, wxITEM_NORMAL);
    menu->Append(item);
    return item->GetId();
}

// Connects each control and menu item to its handler. It needs all controls and menu ids in place,
// so it runs after the Build methods. No text field is bound, so typing alone calls none of these
// handlers.
void MainFrameQTX4720::BindHandlers()
{
    // The destructor removes this binding again, so a change to it must be made there as well.
    m_notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MainFrameQTX4720::OnNotebookPageChanged, this);
    m_checkChannelX->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnActivateChannelX, this);
    m_choiceModeX->Bind(wxEVT_CHOICE, &MainFrameQTX4720::OnModeChannelX, this);
    m_checkChannelY->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnActivateChannelY, this);
    m_choiceModeY->Bind(wxEVT_CHOICE, &MainFrameQTX4720::OnModeChannelY, this);
    m_checkAutoCalibration->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnAutoCalibration, this);
    m_checkAutoDetermination->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnAutoDetermination, this);
    m_checkPosCapX->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnActivePosCapX, this);
    m_checkNegCapX->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnActiveNegCapX, this);
    m_checkPosCapY->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnActivePosCapY, this);
    m_checkNegCapY->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnActiveNegCapY, this);
    m_buttonConfirm->Bind(wxEVT_BUTTON, &MainFrameQTX4720::OnConfirm, this);
    m_buttonClear->Bind(wxEVT_BUTTON, &MainFrameQTX4720::OnClear, this);
    m_checkInterruptMode->Bind(wxEVT_CHECKBOX, &MainFrameQTX4720::OnInterruptMode, this);
    m_buttonStart->Bind(wxEVT_BUTTON, &MainFrameQTX4720::OnStart, this);
    m_buttonStop->Bind(wxEVT_BUTTON, &MainFrameQTX4720::OnStop, this);
    m_buttonReset->Bind(wxEVT_BUTTON, &MainFrameQTX4720::OnReset, this);
    m_buttonSaveToFile->Bind(wxEVT_BUTTON, &MainFrameQTX4720::OnSaveToFile, this);
    // Menu commands arrive at the frame, so they are bound on it and told apart by the item's id.
    // Without the id a handler would receive the commands of all menu items.
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuOpenResults, this, m_menuOpenResultsId);
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuExit, this, m_menuExitId);
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuAbout, this, m_menuAboutId);
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuHistory, this, m_menuHistoryId);
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuRunHistory, this, m_menuRunHistoryId);
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuPlot, this, m_menuPlotId);
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuSaveSetup, this, m_menuSaveSetupId);
    Bind(wxEVT_MENU, &MainFrameQTX4720::OnMenuLoadSetup, this, m_menuLoadSetupId);
}
