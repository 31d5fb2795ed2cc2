// The query/retrieve search form: the query keys in each of the server's charsets (read back from
// the item), the birth-date check and what an invalid form leaves, bad typed bytes, the layout in
// the theme's sizes, and the picture of a form that shows its birth-date error.
#include "pellix-client/queryretrieve/qenQRFormNode.h"

#include "core/rendering/qenColorPreset.h"
#include "core/types/qenItem.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qr_form_node_test {

using qen::GadgetLabel;
using qen::Item;
using qen::QRFormNode;
using qen::SmartPointer;
using qen::String;

using Keys = std::vector<std::pair<int64_t, std::string>>;

// The (tag, value) pairs of a key item; a broken pair fails the test.
Keys decode(const Item& keys) {
    Keys out;
    int pos = 0;
    while (pos < int(keys.length())) {
        int64_t tag = 0;
        String value;
        if (!keys.decodeElementAsInteger(pos, tag) || !keys.decodeElementAsString(pos, value)) {
            ADD_FAILURE() << "not a (tag, value) pair at " << pos;
            break;
        }
        out.emplace_back(tag, value);
    }
    return out;
}

constexpr int64_t Name = 0x00100010;
constexpr int64_t BirthDate = 0x00100030;
constexpr int64_t ID = 0x00100020;
constexpr int64_t Charset = 0x00080005;
constexpr int64_t Requesting = 0x00321033;

class QRFormNodeTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::Object::setTr("qr-faultybirth", "Birth date incomplete or out of range");
        label = new GadgetLabel();
        form = new QRFormNode(nullptr, label.get());
    }
    void TearDown() override {
        form = nullptr;
        label = nullptr;
        logic = nullptr;
        WidgetTest::TearDown();
    }
    // A logic whose server options name the query charset.
    void useCharset(int charset) {
        const std::string work = "work" + std::to_string(++logics);
        temp.makeDirectory(work);
        logic = new qen::PellixViewerLogic((temp / work).c_str(), nullptr, &loginUI);
        logic->m_options.clear();
        logic->m_options.addString("qr_charset");
        logic->m_options.addInteger(charset);
        form->m_logic = logic.get();
    }
    void birth(const char* day, const char* month, const char* year) {
        form->m_birthDateInput->m_day->setText(day);
        form->m_birthDateInput->m_month->setText(month);
        form->m_birthDateInput->m_year->setText(year);
        form->m_birthDateInput->signalChanged.send();
    }
    Keys keys() {
        Item item;
        EXPECT_TRUE(form->getDicomQuerySearchParameters(item));
        return decode(item);
    }
    std::string value(int64_t tag) {
        for (const auto& [t, v] : keys())
            if (t == tag)
                return v;
        return "(absent)";
    }

    qen::test::TemporaryDirectory temp;
    int logics = 0;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<qen::PellixViewerLogic> logic;
    SmartPointer<GadgetLabel> label;
    SmartPointer<QRFormNode> form;
};

TEST_F(QRFormNodeTest, EmptyFormAsksForTheAttributesInLatin1ByDefault) {
    EXPECT_TRUE(form->m_birthDateValid);
    EXPECT_FALSE(form->m_requestingField->isActive());
    EXPECT_EQ(keys(), (Keys{{Name, ""}, {BirthDate, ""}, {ID, ""}, {Charset, "ISO_IR 100"}}));
    form->m_requestingField->setActiveSkipAnim(true);
    EXPECT_EQ(keys(),
              (Keys{{Name, ""}, {BirthDate, ""}, {ID, ""}, {Charset, "ISO_IR 100"}, {Requesting, ""}}));
}

TEST_F(QRFormNodeTest, NameAndIDGoOutInTheServersCharset) {
    const struct {
        int charset;
        const char* name;
        const char* id;
        const char* term;
    } rows[] = {
        {0, "M\xC3\xBCller*", "\xC3\x9C-7", "ISO_IR 192"},
        {1, "M\xFCller*", "\xDC-7", "ISO_IR 100"},
        {8, "M?ller*", "?-7", "ISO_IR 138"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.charset);
        useCharset(row.charset);
        form->m_nameField->setText("M\xC3\xBCller");
        form->m_idField->setText("\xC3\x9C-7");
        EXPECT_EQ(keys(), (Keys{{Name, row.name}, {BirthDate, ""}, {ID, row.id}, {Charset, row.term}}));
        logic = nullptr;
        form->m_logic = nullptr;
    }
}

TEST_F(QRFormNodeTest, RequestingServiceFollowsTheQueryCharset) {
    form->m_requestingField->setActiveSkipAnim(true);
    form->m_requestingField->setText("K\xC3\xBC"
                                     "che");
    EXPECT_EQ(value(Requesting), "K\xFC"
                                 "che");
}

TEST_F(QRFormNodeTest, TypedNameGetsOneMoreAsterisk) {
    form->m_nameField->setText("Sm*");
    EXPECT_EQ(value(Name), "Sm**");
}

TEST_F(QRFormNodeTest, BirthDateTable) {
    const struct {
        const char* day;
        const char* month;
        const char* year;
        bool valid;
        const char* sent;
    } rows[] = {
        {"31", "2", "2000", true, "20000231"},
        {"5", "3", "1960", true, "19600305"},
        {"1", "1", "1599", false, ""},
        {"1", "1", "2101", false, ""},
        {"3", "4", "", false, ""},
        {"", "4", "1960", false, ""},
        {"3", "", "", false, ""},
        {"", "", "", true, ""},
        {"0", "4", "1960", false, ""},
        {"3", "13", "1960", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.day) + "/" + row.month + "/" + row.year);
        birth(row.day, row.month, row.year);
        EXPECT_EQ(form->m_birthDateValid, row.valid);
        Item item;
        item.addInteger(7);
        item.addString("earlier");
        const Item before = item;
        EXPECT_EQ(form->getDicomQuerySearchParameters(item), row.valid);
        if (row.valid) {
            const Keys k = decode(item);
            ASSERT_EQ(k.size(), 5u);
            EXPECT_EQ(k[2], (std::pair<int64_t, std::string>{BirthDate, row.sent}));
            EXPECT_EQ(form->getErrorText(), "");
            EXPECT_EQ(label->m_text->getText(), "");
        } else {
            EXPECT_TRUE(item == before) << "an invalid form adds no key";
            EXPECT_EQ(form->getErrorText(), qen::Object::tr("qr-faultybirth"));
            EXPECT_EQ(label->m_text->getText(), qen::Object::tr("qr-faultybirth"));
        }
    }
}

TEST_F(QRFormNodeTest, ClearingMakesTheFormValidAgain) {
    form->m_nameField->setText("Doe");
    birth("3", "4", "");
    ASSERT_FALSE(form->m_birthDateValid);
    form->slotClearAllFields();
    EXPECT_TRUE(form->m_birthDateValid);
    EXPECT_EQ(form->getErrorText(), "");
    EXPECT_EQ(label->m_text->getText(), "");
    EXPECT_EQ(form->m_nameField->m_content, "");
    EXPECT_EQ(form->m_birthDateInput->m_month->m_content, "");
}

TEST_F(QRFormNodeTest, BadTypedBytesBecomeQuestionMarks) {
    const struct {
        int charset;
        std::string typed;
        std::string sent;
    } rows[] = {
        {1,
         "A\x01"
         "B\x7F",
         "A?B?*"},
        {1, "M\xC3(", "M?(*"},
        {0, "M\xC3(", "M?(*"},
        {0, std::string("X\xE2\x82", 3), "X??*"},
        {0, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80*"},
        {0, "\xC0\xAF", "??*"},
        {0, "\xED\xA0\x80", "???*"},
        {0, "\xC2\x85", "??*"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        useCharset(row.charset);
        // Straight into the content: what a field could hold whatever its input path repairs.
        form->m_nameField->m_content = row.typed;
        EXPECT_EQ(value(Name), row.sent);
        logic = nullptr;
        form->m_logic = nullptr;
    }
}

TEST_F(QRFormNodeTest, LongNameIsSentWhole) {
    const std::string name(64 * 1024, 'a');
    form->m_nameField->m_content = name;
    EXPECT_EQ(value(Name), name + "*");
}

TEST_F(QRFormNodeTest, LayoutInTheThemeSizes) {
    for (const bool requesting : {false, true}) {
        SCOPED_TRACE(requesting);
        form->m_requestingField->setActiveSkipAnim(requesting);
        form->postLayout();
        EXPECT_EQ(form->getVerticalNodeSize(500), requesting ? 192 : 144);
        const std::vector<std::pair<qen::Gadget*, qen::Gadget*>> rows = {
            {form->m_idLabel.get(), form->m_idField.get()},
            {form->m_nameLabel.get(), form->m_nameField.get()},
            {form->m_birthDateLabel.get(), form->m_birthDateInput.get()},
            {form->m_requestingLabel.get(), form->m_requestingField.get()},
        };
        for (size_t i = 0; i < (requesting ? 4u : 3u); ++i) {
            const qen::Rect l = rows[i].first->getBounds();
            const qen::Rect f = rows[i].second->getBounds();
            const float top = 4 + 48 * float(i);
            EXPECT_EQ(l.leftTop, qen::Float2(4, top)) << i;
            EXPECT_EQ(l.rightBottom, qen::Float2(136, top + 40)) << i;
            EXPECT_EQ(f.leftTop, qen::Float2(152, top)) << i;
            EXPECT_EQ(f.rightBottom, qen::Float2(496, top + 40)) << i;
        }
    }
}

TEST_F(QRFormNodeTest, ErrorLineTakesARowBelowTheFields) {
    birth("3", "4", "");
    EXPECT_EQ(form->getVerticalNodeSize(500), 192);
    const qen::Rect e = label->getBounds();
    EXPECT_EQ(e.leftTop, qen::Float2(4, 148));
    EXPECT_EQ(e.rightBottom, qen::Float2(496, 188));
    birth("3", "4", "1970");
    EXPECT_EQ(form->getVerticalNodeSize(500), 144);
}

// --- picture ---

using QRFormPictureTest = qen::test::WidgetGLTest;

// The brightest pixel of a region, by its sum of red, green and blue.
qen::test::RGBA brightest(const qen::test::RGBAPicture& picture, const qen::Rect& r) {
    qen::test::RGBA best{0, 0, 0, 0};
    for (int y = int(r.leftTop.y); y < int(r.rightBottom.y); ++y)
        for (int x = int(r.leftTop.x); x < int(r.rightBottom.x); ++x) {
            const qen::test::RGBA p = picture.pixel(x, y);
            if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2])
                best = p;
        }
    return best;
}

// A form whose birth date lacks its year: white labels, the typed fields, and the error line
// in white-red below them.
TEST_F(QRFormPictureTest, FormWithBirthDateError) {
    qen::Object::setTr("id", "ID");
    qen::Object::setTr("name", "Name");
    qen::Object::setTr("birthdate", "Born");
    qen::Object::setTr("qr-faultybirth", "Bad birth date");
    qen::Object::setTr("year", "Year");
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(500, 200)});
    SmartPointer<GadgetLabel> error(new GadgetLabel());
    error->m_text->setHorizontalAlign(qen::TextActor::AlignLeft);
    error->m_frontColor.setColor(qen::ColorPreset::WhiteRed);
    SmartPointer<QRFormNode> form(new QRFormNode(nullptr, error.get()));
    root->insertChild(form.get());
    form->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(500, 200)});
    form->m_idField->setText("4711");
    form->m_nameField->setText("Doe");
    form->m_birthDateInput->m_day->setText("3");
    form->m_birthDateInput->m_month->setText("4");
    form->m_birthDateInput->signalChanged.send();
    ASSERT_FALSE(form->m_birthDateValid);
    setTarget(500, 200);
    beginFrame(qen::Float4(0, 0, 0, 1));
    root->forwardRender(renderer.get());
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("qr_form", picture));

    for (GadgetLabel* l : {form->m_idLabel.get(), form->m_nameLabel.get(), form->m_birthDateLabel.get()})
        EXPECT_TRUE(qen::test::pixelNear(brightest(picture, l->getBounds()),
                                         qen::test::colorBytes(qen::ColorPreset::White), 2));
    EXPECT_TRUE(qen::test::pixelNear(brightest(picture, error->getBounds()),
                                     qen::test::colorBytes(qen::ColorPreset::WhiteRed), 2));
}

} // namespace qr_form_node_test
