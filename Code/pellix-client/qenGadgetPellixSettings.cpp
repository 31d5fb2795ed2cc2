// qen::GadgetPellixSettings: building the page's rows, their layout, the cycles of the buttons,
// the confirmed delete and the storage in use.
#include "pellix-client/qenGadgetPellixSettings.h"

#include "core/gui/qenLayoutLinear.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenString.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenZadiviVavivu.h"

#include <algorithm>

namespace qen {

namespace {

// A desktop's connections never count as a mobile line (the platform reports none), so
// downloading on Wi-Fi only and on Wi-Fi and mobile lines come to the same: the page offers off
// and on. Both stored values of "on" (1 and 3) show as on.
constexpr const char* AutoDownloadOnKey = "autodownload-on";

struct Metrics {
    float A = 0;
    float B = 0;
};

Metrics metrics() {
    Metrics m;
    if (internal::g_system) {
        if (Theme* t = internal::g_system->getTheme()) {
            m.A = float(t->m_sizeA);
            m.B = float(t->m_sizeB);
        }
    }
    return m;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// The laid-out width of a label's text.
float textWidth(GadgetLabel* label) {
    return label->m_text->getActualSize().x;
}

// The width of a label's text on one line in the label's own font.
float naturalTextWidth(GadgetLabel* label) {
    TextActor* text = label->m_text.get();
    text->setFont(nullptr);
    text->setWordWrap(0);
    return text->getActualSize().x;
}

// A label text wider than its box is set in the small font and wraps at the box's width, so it
// stays whole instead of scrolling through its box.
void fitLabel(GadgetLabel* label, float width) {
    TextActor* text = label->m_text.get();
    if (naturalTextWidth(label) <= width)
        return;
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    text->setFont(theme ? theme->m_fontSmall.get() : nullptr);
    text->setWordWrap(-1);
}

GadgetLabel* makeLabel(const String& text, TextActor::Align align) {
    GadgetLabel* label = new GadgetLabel();
    label->setContent(text.c_str(), nullptr);
    label->m_text->setHorizontalAlign(align);
    return label;
}

GadgetButton* makeButton(const char* text, const char* help) {
    GadgetButton* button = new GadgetButton();
    button->setContent(text, nullptr);
    button->setHelpResource(help);
    return button;
}

// A control area whose children sit side by side from the left, each `item` wide and one row
// high.
void makeRowLayout(Gadget* row, float item, float spacing) {
    LayoutLinear* layout = new LayoutLinear();
    layout->m_direction = LayoutLinear::LeftToRight;
    layout->m_defaultSize = item;
    layout->m_spacing = spacing;
    row->setLayout(layout);
}

void addToRow(Gadget* row, Gadget* child, float item) {
    child->setLayoutHintSize(Float2(item, metrics().A));
    row->insertChild(child);
}

void highlight(GadgetButton* button, const Float4& colour) {
    button->m_normalFrontColor = colour;
    button->setColorBySelection(false);
}

} // namespace

GadgetPellixSettings::GadgetPellixSettings(GadgetTreeList* list)
    : GadgetTreeListNode(list)
    , changePasswordButton(makeButton(tr("change-password"), "help-change-password-button"))
    , deleteButton(makeButton(tr("delete"), "help-delete-local-data"))
    , calibrateButton(makeButton(tr("dicom-calibrate"), "help-dicom-calibrate"))
    , notificationsRow(new Gadget())
    , notificationsLabel(makeLabel(String(tr("notifications")) + ":", TextActor::AlignRight))
    , notificationsButton(makeButton("Messages", "help-notification-setting"))
    , autoDownloadRow(new Gadget())
    , autoDownloadLabel(makeLabel("Autodownload:", TextActor::AlignRight))
    , autoDownloadButton(makeButton(tr(AutoDownloadOnKey), "help-autodownload-setting"))
    , inUseLabel(makeLabel(String(tr("in-use")) + ":", TextActor::AlignRight))
    , usageText(makeLabel("0mb", TextActor::AlignLeft))
    , diskSizeRow(new Gadget())
    , inUseRow(new Gadget())
    , maxUsageLabel(makeLabel(String(tr("max-usage")) + ":", TextActor::AlignRight))
    , size4Button(makeButton("4GB", "help-max-disk-usage-setting"))
    , size8Button(makeButton("8GB", "help-max-disk-usage-setting"))
    , size16Button(makeButton("16GB", "help-max-disk-usage-setting"))
    , changePasswordRow(new Gadget())
    , spacerRow(new Gadget())
    , changePasswordPlaceholder(new Gadget())
    , showAllHiddenPlaceholder(new Gadget())
    , calibratePlaceholder(new Gadget())
    , showAllHiddenButton(makeButton(tr("show-all-hidden"), "help-show-all-hidden"))
    , showAllHiddenRow(new Gadget())
    , calibrateRow(new Gadget()) {
    const Metrics m = metrics();

    notificationsButton->m_normalFrontColor = ColorPreset::Secondary;
    notificationsButton->setColorBySelection(false);
    const float notificationsItem = textWidth(notificationsButton.get()) + 1.5f * m.B;
    makeRowLayout(notificationsRow.get(), notificationsItem, m.B);
    addToRow(notificationsRow.get(), notificationsButton.get(), notificationsItem);

    // The wide controls: room for three size buttons or the longer of the two wide texts.
    const float wide = std::max({3 * textWidth(size16Button.get()), textWidth(showAllHiddenButton.get()),
                                 textWidth(calibrateButton.get())}) +
                       1.5f * m.B + 2.25f * m.B;

    autoDownloadButton->m_normalFrontColor = ColorPreset::Secondary;
    autoDownloadButton->setColorBySelection(false);
    // Wide enough for either state, and no narrower than a size button below it.
    autoDownloadButton->setContent(tr("disabled"), nullptr);
    const float offWidth = textWidth(autoDownloadButton.get());
    autoDownloadButton->setContent(tr(AutoDownloadOnKey), nullptr);
    const float autoDownloadItem =
        std::max({offWidth, textWidth(autoDownloadButton.get()), textWidth(size16Button.get())}) + 1.5f * m.B;
    makeRowLayout(autoDownloadRow.get(), autoDownloadItem, m.B);
    addToRow(autoDownloadRow.get(), autoDownloadButton.get(), autoDownloadItem);

    const float sizeItem = textWidth(size16Button.get()) + 1.5f * m.B;
    makeRowLayout(diskSizeRow.get(), sizeItem, 0.75f * m.B);
    for (GadgetButton* button : {size4Button.get(), size8Button.get(), size16Button.get()})
        addToRow(diskSizeRow.get(), button, sizeItem);

    deleteButton->signalClicked.connect(this, &GadgetPellixSettings::slotDeleteLocalData);
    const float inUseItem = (wide - m.B) * 0.5f;
    makeRowLayout(inUseRow.get(), inUseItem, 0.5f * m.B);
    addToRow(inUseRow.get(), usageText.get(), inUseItem);
    addToRow(inUseRow.get(), deleteButton.get(), inUseItem);

    const float wideItem = wide - 0.5f * m.B;
    showAllHiddenButton->signalClicked.connect(this, &GadgetPellixSettings::slotShowAllHidden);
    makeRowLayout(showAllHiddenRow.get(), wideItem, 0.5f * m.B);
    addToRow(showAllHiddenRow.get(), showAllHiddenButton.get(), wideItem);

    makeRowLayout(calibrateRow.get(), wideItem, 0.5f * m.B);
    addToRow(calibrateRow.get(), calibrateButton.get(), wideItem);
    calibrateButton->setActiveSkipAnim(true);

    makeRowLayout(changePasswordRow.get(), wideItem, 0.5f * m.B);
    addToRow(changePasswordRow.get(), changePasswordButton.get(), wideItem);

    size4Button->signalClicked.connect(this, &GadgetPellixSettings::slot4GB);
    size8Button->signalClicked.connect(this, &GadgetPellixSettings::slot8GB);
    size16Button->signalClicked.connect(this, &GadgetPellixSettings::slot16GB);
    autoDownloadButton->signalClicked.connect(this, &GadgetPellixSettings::slotAutoDownload);
    notificationsButton->signalClicked.connect(this, &GadgetPellixSettings::slotNotification);

    for (Gadget* child :
         {static_cast<Gadget*>(notificationsLabel.get()), notificationsRow.get(),
          static_cast<Gadget*>(autoDownloadLabel.get()), autoDownloadRow.get(),
          static_cast<Gadget*>(maxUsageLabel.get()), diskSizeRow.get(),
          static_cast<Gadget*>(inUseLabel.get()), inUseRow.get(), showAllHiddenPlaceholder.get(),
          showAllHiddenRow.get(), calibratePlaceholder.get(), calibrateRow.get(),
          changePasswordPlaceholder.get(), spacerRow.get(), changePasswordRow.get()})
        insertChild(child);
}

GadgetPellixSettings::~GadgetPellixSettings() = default;

void GadgetPellixSettings::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
}

void GadgetPellixSettings::onTouch(TouchState* t) {
    GadgetTreeListNode::onTouch(t);
}

void GadgetPellixSettings::onTimer(float dt) {
    GadgetTreeListNode::onTimer(dt);
    // The repository sums the bytes over every item; a reading a quarter second old is as good
    // to the eye and keeps the pass short with many items.
    const uint32_t now = internal::g_system ? internal::g_system->getTime() : 0;
    if (m_usageRead && now - m_usageReadAt < UsageRefreshMs)
        return;
    m_usageRead = true;
    m_usageReadAt = now;
    usageText->setContent(String::formatWithBytesUnit1000(diskUsageDelegate.send()).c_str(), nullptr);
}

void GadgetPellixSettings::onLayout() {
    GadgetTreeListNode::onLayout();
    const Metrics m = metrics();
    float x0 = m_contentRect.leftTop.x;
    float x1 = m_contentRect.rightBottom.x;
    const float y0 = m_contentRect.leftTop.y;
    const float widest = 8 * (m.A + m.B);
    if (x1 - x0 > widest) {
        const float excess = (x1 - x0 - widest) / 2;
        x0 += excess;
        x1 -= excess;
    }
    // The label column is as wide as the widest label (translations differ in length), but
    // leaves the controls at least half the column; a label still too long for it wraps in the
    // small font.
    GadgetLabel* const labels[] = {notificationsLabel.get(), autoDownloadLabel.get(), maxUsageLabel.get(),
                                   inUseLabel.get()};
    float widestLabel = 0;
    for (GadgetLabel* label : labels)
        widestLabel = std::max(widestLabel, naturalTextWidth(label));
    const float L = std::min(widestLabel + 1.5f * m.B, 0.5f * (x1 - x0));
    for (GadgetLabel* label : labels)
        fitLabel(label, L - m.B);

    float top = y0 + m.A;
    auto nextRow = [&]() {
        const float rowTop = top;
        top += m.A + m.B;
        return rowTop;
    };
    auto labelled = [&](Gadget* label, Gadget* control) {
        const float t = nextRow();
        label->setBounds(rect(x0, t, x0 + L - m.B, t + m.A));
        control->setBounds(rect(x0 + L + m.B, t, x1, t + m.A));
    };
    labelled(notificationsLabel.get(), notificationsRow.get());
    labelled(autoDownloadLabel.get(), autoDownloadRow.get());
    labelled(maxUsageLabel.get(), diskSizeRow.get());
    labelled(inUseLabel.get(), inUseRow.get());
    labelled(showAllHiddenPlaceholder.get(), showAllHiddenRow.get());
    labelled(calibratePlaceholder.get(), calibrateRow.get());
    const float spacer = nextRow();
    spacerRow->setBounds(rect(x0, spacer, x1, spacer + m.A));
    labelled(changePasswordPlaceholder.get(), changePasswordRow.get());

    setActualClientBounds(rect(m_bounds.leftTop.x, m_bounds.leftTop.y, m_bounds.rightBottom.x,
                               m_bounds.leftTop.y + getVerticalNodeSize(0)));
}

float GadgetPellixSettings::getVerticalNodeSize(float) {
    const Metrics m = metrics();
    return float(8 * (int(m.A) + int(m.B)));
}

void GadgetPellixSettings::setUserSettings(const PellixViewerLogic::UserSettings* settings) {
    if (!settings)
        return;
    userSettings.autoDownload = settings->autoDownload;
    userSettings.notifications = settings->notifications;
    updateGUI();
}

void GadgetPellixSettings::setDeviceSettings(const PellixViewerLogic::DeviceSettings* settings) {
    if (!settings)
        return;
    // The whole record: the page sends it back when the user picks a size, and a field it does
    // not show must go back as the logic stored it.
    deviceSettings = *settings;
    updateGUI();
}

void GadgetPellixSettings::updateGUI() {
    for (GadgetButton* button : {size4Button.get(), size8Button.get(), size16Button.get()})
        highlight(button, ColorPreset::White);
    switch (deviceSettings.maxDiskUsage) {
    case 16:
        highlight(size16Button.get(), ColorPreset::Secondary);
        break;
    case 8:
        highlight(size8Button.get(), ColorPreset::Secondary);
        break;
    case 4:
        highlight(size4Button.get(), ColorPreset::Secondary);
        break;
    default:
        break;
    }

    switch (userSettings.autoDownload) {
    case 3:
    case 1:
        autoDownloadButton->setContent(tr(AutoDownloadOnKey), nullptr);
        break;
    case 0:
        autoDownloadButton->setContent(tr("disabled"), nullptr);
        break;
    default:
        QEN_LOG_ERROR << "wrong autodownload setting";
        autoDownloadButton->setContent("Unknown", nullptr);
        break;
    }

    switch (userSettings.notifications) {
    case 0:
        notificationsButton->setContent(tr("off"), nullptr);
        notificationsButton->m_normalFrontColor = ColorPreset::White;
        break;
    case 1:
        notificationsButton->setContent("Messages", nullptr);
        notificationsButton->m_normalFrontColor = ColorPreset::Secondary;
        break;
    case 2:
        notificationsButton->setContent(tr("all"), nullptr);
        notificationsButton->m_normalFrontColor = ColorPreset::Secondary;
        break;
    default:
        break;
    }
    notificationsButton->setColorBySelection(false);
}

void GadgetPellixSettings::slotNotification() {
    switch (userSettings.notifications) {
    case 1:
        userSettings.notifications = 0;
        break;
    case 2:
        userSettings.notifications = 1;
        break;
    default:
        userSettings.notifications = 2;
        break;
    }
    signalUserSettingsChanged.send(&userSettings);
    updateGUI();
}

void GadgetPellixSettings::slotAutoDownload() {
    // Off turns on as the logic's default (1) has it; any on turns off.
    userSettings.autoDownload = userSettings.autoDownload == 0 ? 1 : 0;
    signalUserSettingsChanged.send(&userSettings);
    updateGUI();
}

void GadgetPellixSettings::slot4GB() {
    deviceSettings.maxDiskUsage = 4;
    signalDeviceSettingsChanged.send(&deviceSettings);
    updateGUI();
}

void GadgetPellixSettings::slot8GB() {
    deviceSettings.maxDiskUsage = 8;
    signalDeviceSettingsChanged.send(&deviceSettings);
    updateGUI();
}

void GadgetPellixSettings::slot16GB() {
    deviceSettings.maxDiskUsage = 16;
    signalDeviceSettingsChanged.send(&deviceSettings);
    updateGUI();
}

void GadgetPellixSettings::slotShowAllHidden() {
    signalShowAllHidden.send();
}

void GadgetPellixSettings::slotDeleteLocalData() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    GadgetDialog* dialog = shell ? shell->getSecondDialog() : nullptr;
    if (!dialog) {
        QEN_LOG_WARNING << "[PELLIX] no question dialog to confirm the delete of local data";
        return;
    }
    dialog->callerDelegate.connect(this, &GadgetPellixSettings::deleteDialogCallback);
    dialog->popup(String::format("%s%s", tr("really-delete"), "?").c_str(), GadgetDialog::LayoutOkCancel);
}

void GadgetPellixSettings::deleteDialogCallback(int result) {
    if (result != 1)
        return;
    signalDeleteLocalData.send();
    // The next timer pass shows what is left.
    m_usageRead = false;
}

} // namespace qen
