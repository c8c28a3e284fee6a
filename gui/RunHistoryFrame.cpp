/*
 * Builds the run list window: a label on top, the list in the middle and a row of buttons below.
 * The list gets its columns here but no rows, and the label stays empty, so a derived class fills
 * both. Events are bound last, once every control exists.
 */
#include "RunHistoryFrame.h"

#include <wx/sizer.h>

RunHistoryFrameLayout::RunHistoryFrameLayout(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                                             const wxSize &size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    // A frame stretches its only child over the client area, so the panel needs no sizer of its
    // own in the frame.
    m_panel = new wxPanel(this, wxID_ANY);
    auto *sizer = new wxBoxSizer(wxVERTICAL);

    m_labelStore = new wxStaticText(m_panel, wxID_ANY, wxEmptyString);
    sizer->Add(m_labelStore, 0, wxALL | wxEXPAND, 5);

    // Several rows can be selected, so handlers should read GetSelections(), not GetSelection().
    m_listRuns = new wxDataViewListCtrl(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxDV_MULTIPLE | wxDV_ROW_LINES | wxBORDER_SUNKEN);
    // The entries must follow the order of the Column enum. An extra one fails to compile, but a
    // missing one leaves an empty column. The widths add up to 740, within the default 900.
    const struct {
        const wxChar *title;
        int width;
        wxAlignment align;
    } columns[COL_COUNT] = {
        {wxT("Start"), 160, wxALIGN_LEFT},     {wxT("Duration"), 80, wxALIGN_RIGHT},
        {wxT("Mode"), 80, wxALIGN_LEFT},       {wxT("Channels"), 75, wxALIGN_LEFT},
        {wxT("Readings"), 80, wxALIGN_RIGHT},  {wxT("Results"), 75, wxALIGN_RIGHT},
        {wxT("End"), 110, wxALIGN_LEFT},       {wxT("Front end"), 80, wxALIGN_LEFT},
    };
    for (const auto &column : columns)
        m_listRuns->AppendTextColumn(column.title, wxDATAVIEW_CELL_INERT, column.width, column.align,
                                     wxDATAVIEW_COL_RESIZABLE);
    sizer->Add(m_listRuns, 1, wxLEFT | wxRIGHT | wxEXPAND, 5);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_labelFormat = new wxStaticText(m_panel, wxID_ANY, wxT("Format:"));
    buttons->Add(m_labelFormat, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    const wxString formats[] = {wxT("Results file"), wxT("Tidy CSV"), wxT("JSON lines")};
    // The 3 must match the length of formats.
    m_choiceFormat = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, formats);
    // Without this the choice would start with no selection.
    m_choiceFormat->SetSelection(0);
    buttons->Add(m_choiceFormat, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_buttonExport = new wxButton(m_panel, wxID_ANY, wxT("Export\u2026"));
    buttons->Add(m_buttonExport, 0, wxALL, 5);
    m_buttonDelete = new wxButton(m_panel, wxID_ANY, wxT("Delete"));
    buttons->Add(m_buttonDelete, 0, wxALL, 5);
    m_buttonPlot = new wxButton(m_panel, wxID_ANY, wxT("Open in Plot"));
    buttons->Add(m_buttonPlot, 0, wxALL, 5);
    // Pushes Refresh and Close to the right edge.
    buttons->AddStretchSpacer();
    m_buttonRefresh = new wxButton(m_panel, wxID_ANY, wxT("Refresh"));
    buttons->Add(m_buttonRefresh, 0, wxALL, 5);
    m_buttonClose = new wxButton(m_panel, wxID_ANY, wxT("Close"));
    buttons->Add(m_buttonClose, 0, wxALL, 5);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    m_panel->SetSizer(sizer);
    Layout();
    Centre(wxBOTH);

    // The handlers are virtual, so binding the base method still calls the override.
    m_listRuns->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &RunHistoryFrameLayout::OnSelectionChanged, this);
    m_buttonExport->Bind(wxEVT_BUTTON, &RunHistoryFrameLayout::OnExport, this);
    m_buttonDelete->Bind(wxEVT_BUTTON, &RunHistoryFrameLayout::OnDelete, this);
    m_buttonPlot->Bind(wxEVT_BUTTON, &RunHistoryFrameLayout::OnOpenInPlot, this);
    m_buttonRefresh->Bind(wxEVT_BUTTON, &RunHistoryFrameLayout::OnRefresh, this);
    m_buttonClose->Bind(wxEVT_BUTTON, &RunHistoryFrameLayout::OnCloseButton, this);
}

RunHistoryFrameLayout::~RunHistoryFrameLayout() = default;
