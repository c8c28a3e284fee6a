#include "RunHistoryFrame.h"

#include <wx/sizer.h>

wxRunHistoryFrame::wxRunHistoryFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                                     const wxSize &size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    m_panel = new wxPanel(this, wxID_ANY);
    auto *sizer = new wxBoxSizer(wxVERTICAL);

    m_labelStore = new wxStaticText(m_panel, wxID_ANY, wxEmptyString);
    sizer->Add(m_labelStore, 0, wxALL | wxEXPAND, 5);

    m_listRuns = new wxListCtrl(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_SUNKEN);
    const struct {
        const wxChar *title;
        int width;
        int align;
    } columns[COL_COUNT] = {
        {wxT("Start"), 170, wxLIST_FORMAT_LEFT},   {wxT("Mode"), 90, wxLIST_FORMAT_LEFT},
        {wxT("Channels"), 80, wxLIST_FORMAT_LEFT}, {wxT("Readings"), 80, wxLIST_FORMAT_RIGHT},
        {wxT("Results"), 80, wxLIST_FORMAT_RIGHT}, {wxT("End"), 120, wxLIST_FORMAT_LEFT},
        {wxT("Front end"), 90, wxLIST_FORMAT_LEFT},
    };
    for (int i = 0; i < COL_COUNT; ++i)
        m_listRuns->AppendColumn(columns[i].title, static_cast<wxListColumnFormat>(columns[i].align), columns[i].width);
    sizer->Add(m_listRuns, 1, wxLEFT | wxRIGHT | wxEXPAND, 5);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_labelFormat = new wxStaticText(m_panel, wxID_ANY, wxT("Format:"));
    buttons->Add(m_labelFormat, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    const wxString formats[] = {wxT("Results file"), wxT("Tidy CSV"), wxT("JSON lines")};
    m_choiceFormat = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, formats);
    m_choiceFormat->SetSelection(0);
    buttons->Add(m_choiceFormat, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_buttonExport = new wxButton(m_panel, wxID_ANY, wxT("Export\u2026"));
    buttons->Add(m_buttonExport, 0, wxALL, 5);
    m_buttonDelete = new wxButton(m_panel, wxID_ANY, wxT("Delete"));
    buttons->Add(m_buttonDelete, 0, wxALL, 5);
    m_buttonPlot = new wxButton(m_panel, wxID_ANY, wxT("Open in Plot"));
    buttons->Add(m_buttonPlot, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    m_buttonRefresh = new wxButton(m_panel, wxID_ANY, wxT("Refresh"));
    buttons->Add(m_buttonRefresh, 0, wxALL, 5);
    m_buttonClose = new wxButton(m_panel, wxID_ANY, wxT("Close"));
    buttons->Add(m_buttonClose, 0, wxALL, 5);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    m_panel->SetSizer(sizer);
    Layout();
    Centre(wxBOTH);

    m_listRuns->Bind(wxEVT_LIST_ITEM_SELECTED, &wxRunHistoryFrame::OnSelectionChanged, this);
    m_listRuns->Bind(wxEVT_LIST_ITEM_DESELECTED, &wxRunHistoryFrame::OnSelectionChanged, this);
    m_buttonExport->Bind(wxEVT_BUTTON, &wxRunHistoryFrame::OnExport, this);
    m_buttonDelete->Bind(wxEVT_BUTTON, &wxRunHistoryFrame::OnDelete, this);
    m_buttonPlot->Bind(wxEVT_BUTTON, &wxRunHistoryFrame::OnOpenInPlot, this);
    m_buttonRefresh->Bind(wxEVT_BUTTON, &wxRunHistoryFrame::OnRefresh, this);
    m_buttonClose->Bind(wxEVT_BUTTON, &wxRunHistoryFrame::OnCloseButton, this);
}

wxRunHistoryFrame::~wxRunHistoryFrame() = default;
