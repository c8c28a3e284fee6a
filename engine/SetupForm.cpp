/*
 * Checks the page's texts and switches, builds the request from them, and turns results and
 * register values back into row texts. CheckSetupForm returns at the first failing check of
 * channel, modes or adjust rows, while a bad calibration constant travels inside a request whose
 * outcome is still Ready. ApplyRowTexts and ApplyDeterminedRows go the other way, into the page.
 * The four-element row arrays must all keep the order of AdjustRowIndex, since they are matched by
 * position alone.
 */
#include "SetupForm.h"

#include <vector>

#include "NumberParse.h"
#include "SetupReports.h"
#include "TextFormat.h"
#include "ValueChecks.h"

namespace qtx {

int ModeIndex(const std::string &modeText)
{
    // The comparison is exact, so a different case or a trailing space ends in MODE_NONE.
    if (modeText == SINGLE_ENDED_MODE_TEXT)
        return MODE_SINGLE_ENDED;
    if (modeText == DIFFERENTIAL_MODE_TEXT)
        return MODE_DIFFERENTIAL;
    return MODE_NONE;
}

SetupFieldsOpen OpenSetupFields(const SetupSwitches &s)
{
    SetupFieldsOpen open;
    open.calibX = s.channelX && !s.autoCalibration;
    open.calibY = s.channelY && !s.autoCalibration;
    open.posX = s.channelX && !s.autoDetermination;
    open.posY = s.channelY && !s.autoDetermination;
    // Building on posX carries its channel and auto-determination conditions over, so a negative
    // row is never open while its positive row is closed.
    open.negX = open.posX && s.modeTextX != SINGLE_ENDED_MODE_TEXT;
    open.negY = open.posY && s.modeTextY != SINGLE_ENDED_MODE_TEXT;
    return open;
}

SetupSwitches SwitchesOf(const SetupFileData &page)
{
    SetupSwitches s;
    // channelX keeps its default of true, as the page data has no flag for it.
    s.channelY = page.channelYActive;
    s.modeTextX = page.modeTextX;
    s.modeTextY = page.modeTextY;
    s.autoCalibration = page.autoCalibration;
    s.autoDetermination = page.autoDetermination;
    return s;
}

SetupFormResult CheckSetupForm(const SetupFileData &page, bool channelXChecked)
{
    SetupFormResult result;
    auto abort = [&result](const char *text) {
        result.outcome = SetupFormOutcome::Aborted;
        result.failure = text;
        return result;
    };
    if (!channelXChecked)
        return abort("Setup aborted\nFailure: Channel X must be selected");
    if (page.modeTextX.empty())
        return abort("Setup aborted\nFailure: Select measure mode for Channel X ");
    if (page.channelYActive && page.modeTextY.empty())
        return abort("Setup aborted\nFailure: Select measure mode for Channel Y ");

    // A reference into result, so a return on a failing row still carries the fields filled so
    // far; outcome tells whether they count.
    SetupRequest &request = result.request;
    request.channelY = page.channelYActive;
    request.modeX = ModeIndex(page.modeTextX);
    // With channel Y off its mode was not required above, so this can be MODE_NONE.
    request.modeY = ModeIndex(page.modeTextY);
    request.autoCapacitance = page.autoDetermination;
    if (!request.autoCapacitance) {
        // Anything but "Single-ended" counts as differential, also a choice that shows nothing.
        request.registerCpx = RegisterModeBase(page.modeTextX != SINGLE_ENDED_MODE_TEXT);
        request.registerCpy = RegisterModeBase(page.modeTextY != SINGLE_ENDED_MODE_TEXT);
        struct Row {
            const AdjustRowText &shown;
            const DoubleCheck &check;
            // Both rows of a channel refer to the same word, so the negative row's update starts
            // from what the positive row's left there.
            uint16_t &word;
            bool positive;
        };
        // Every active row is checked, whether or not channel Y is active.
        const Row rows[4] = {
            {page.posCapX, CHECK_POS_CAP_X, request.registerCpx, true},
            {page.negCapX, CHECK_NEG_CAP_X, request.registerCpx, false},
            {page.posCapY, CHECK_POS_CAP_Y, request.registerCpy, true},
            {page.negCapY, CHECK_NEG_CAP_Y, request.registerCpy, false},
        };
        for (size_t i = 0; i < 4; ++i) {
            const Row &row = rows[i];
            if (!row.shown.active)
                continue;
            const double pf = ParseDoubleText(row.shown.text);
            if (!Passes(row.check, pf)) {
                // The failing row's slot in rowTexts stays empty, as do those after it, so
                // ApplyRowTexts leaves their typed texts alone.
                result.outcome = SetupFormOutcome::CapacitanceRange;
                result.failure = ViolationText(row.check);
                return result;
            }
            const int steps = PfToSteps(pf);
            row.word = row.positive ? WithPositiveRow(row.word, steps) : WithNegativeRow(row.word, steps);
            result.rowTexts[i] = FormatPf(StepsToPf(steps));
        }
    }

    request.autoCalibration = page.autoCalibration;
    if (!request.autoCalibration) {
        // Checked now, reported when the calibration stage is reached: the capacitances are sent
        // first either way.
        struct Field {
            const std::string &text;
            const IntCheck &check;
            std::optional<uint16_t> &value;
        };
        std::vector<Field> fields = {{page.calibConstXText, CHECK_CALIB_X, request.calibConstX}};
        // Unlike the adjust rows, the Y constant is checked only with channel Y active.
        if (request.channelY)
            fields.push_back({page.calibConstYText, CHECK_CALIB_Y, request.calibConstY});
        for (Field &field : fields) {
            const int32_t value = ParseIntText(field.text);
            if (!Passes(field.check, value)) {
                request.calibrationViolation = ViolationText(field.check);
                // X comes first, so with both constants bad only X is reported; with only Y bad,
                // calibConstX is already set.
                break;
            }
            // Keeps the low 16 bits: 1000 stays 1000, while a -1 that passed the check would
            // become 65535.
            field.value = static_cast<uint16_t>(value & 0xFFFF);
        }
    }
    return result;
}

void ApplyRowTexts(const SetupFormResult &result, SetupFileData &page)
{
    AdjustRowText *rows[4] = {&page.posCapX, &page.negCapX, &page.posCapY, &page.negCapY};
    for (size_t i = 0; i < 4; ++i)
        if (result.rowTexts[i])
            rows[i]->text = *result.rowTexts[i];
}

std::array<AdjustRowText, 4> DeterminedRows(const SetupState &setup)
{
    const RegisterRow shown[4] = {PositiveRow(setup.registerCpx), NegativeRow(setup.registerCpx),
                                  PositiveRow(setup.registerCpy), NegativeRow(setup.registerCpy)};
    std::array<AdjustRowText, 4> rows;
    for (size_t i = 0; i < 4; ++i) {
        rows[i].active = shown[i].active;
        if (shown[i].active)
            rows[i].text = FormatPf(StepsToPf(shown[i].steps));
    }
    return rows;
}

void ApplyDeterminedRows(const SetupState &setup, SetupFileData &page)
{
    const std::array<AdjustRowText, 4> rows = DeterminedRows(setup);
    // Whole rows are replaced, so an inactive row also loses the text the page held before.
    page.posCapX = rows[ROW_POS_X];
    page.negCapX = rows[ROW_NEG_X];
    page.posCapY = rows[ROW_POS_Y];
    page.negCapY = rows[ROW_NEG_Y];
}

} // namespace qtx
