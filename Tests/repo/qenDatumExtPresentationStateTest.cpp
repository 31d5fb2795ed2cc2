// qen::DatumExtPresentationState: both reference layouts (the extra four bytes of the older one
// dropped on reading and zero on writing), the item forms of graphic and text objects and their
// bad input, the slice a state opens its item on and the displayed area in world units, the
// line segments of every graphic type against a separate double-precision construction, when
// segments are rebuilt, the limits of curve refinement, equality, and the repair of objects from
// outside (sanitizeObjects).
#include "repo/qenDatumExtPresentationState.h"
#include "core/types/qenPacket.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;

using qen::Float2;
using qen::GUID;
using qen::Item;
using qen::Packet;
using qen::SmartPointer;
using State = qen::DatumExtPresentationState;
using GraphicObject = State::GraphicObject;
using TextObject = State::TextObject;
using qen::test::guidOf;
using qen::test::hexOf;
using qen::test::le32;
using qen::test::payloadOf;

// Gives one reference as it lies in a record: the GUID's 32 bytes and three 32-bit numbers, 44
// bytes in all. Four bytes passed as extra make the 48 of the older layout. Note the order of the
// numbers: thick comes before viewMode.
std::string referenceBytes(const GUID& guid, int32_t slice, int32_t thick, int32_t viewMode,
                           const std::string& extra) {
    return std::string(reinterpret_cast<const char*>(guid.data()), GUID::Size) + le32(uint32_t(slice)) +
           le32(uint32_t(thick)) + le32(uint32_t(viewMode)) + extra;
}

// A record with only the two reference arrays filled, laid out by hand: the fixed part of 84
// bytes, the records (8-aligned: 4 bytes of padding after the fixed part), the suffix 84.
SmartPointer<Packet> referencesRecord(const std::vector<std::string>& qenRecords,
                                      const std::vector<std::string>& dicomRecords) {
    std::string fixed(84, '\0');
    // The two counts are the last eight bytes of the fixed part, at offsets 76 and 80. Overwriting
    // four bytes with four keeps its length at 84, on which the padding and the suffix rely.
    fixed.replace(76, 4, le32(uint32_t(qenRecords.size())));
    fixed.replace(80, 4, le32(uint32_t(dicomRecords.size())));
    std::string payload = fixed;
    for (const auto* records : {&qenRecords, &dicomRecords}) {
        // An empty array takes up no room at all, not even padding, so this check has to come
        // before the alignment.
        if (records->empty())
            continue;
        // Rounds the length up to a multiple of 8. After the fixed part 84 becomes 88; two
        // references of 44 bytes then end at 176, which needs no padding, while a single one ends
        // at 132 and is padded to 136.
        payload.resize((payload.size() + 7) & ~size_t(7), '\0');
        for (const std::string& record : *records)
            payload += record;
    }
    return qen::test::received(215, Packet::FlagVersionSuffix, payload + le32(84));
}

// Turns references back into bytes so that whole lists can be compared as strings. The extra bytes
// are left empty, so references read from either layout come out in the same 44-byte form.
std::vector<std::string> referencesOf(const std::vector<State::Reference>& references) {
    std::vector<std::string> out;
    for (const State::Reference& reference : references)
        out.push_back(referenceBytes(reference.datumGUID, reference.slice, reference.thickSlices,
                                     reference.viewMode, ""));
    return out;
}

TEST(DatumExtPresentationStateTest, BothReferenceLayoutsGiveTheSameReferences) {
    const std::string a = referenceBytes(guidOf(7, 8), 12, 3, 2, "");
    const std::string b = referenceBytes(guidOf(9), -1, 100, 5, "");
    const std::string c = referenceBytes(guidOf(1, 1), 0, 0, 0, "");
    qen::test::LogCapture log;
    // Both records carry the same three references. Those of the wide one end in different nonzero
    // bytes, so if these leaked into a field or shifted the next reference, the lists below would
    // differ.
    SmartPointer<State> narrow = State::createFromPacket(referencesRecord({a, b}, {c}).get());
    SmartPointer<State> wide = State::createFromPacket(
        referencesRecord({a + "\xde\xad\xbe\xef", b + "wxyz"}, {c + std::string(4, '\xff')}).get());
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(referencesOf(narrow->qenReferences), (std::vector<std::string>{a, b}));
    EXPECT_EQ(referencesOf(narrow->dicomReferences), (std::vector<std::string>{c}));
    EXPECT_EQ(referencesOf(wide->qenReferences), referencesOf(narrow->qenReferences));
    EXPECT_EQ(referencesOf(wide->dicomReferences), referencesOf(narrow->dicomReferences));
    EXPECT_TRUE(wide->equals(narrow.get()));
    // The wide record fails the narrow layout first; only the scheme check says so.
    EXPECT_NE(log.text().find("invalid packet received"), std::string::npos);
    // The second attempt, with the older layout, fits and must therefore leave no message under
    // this name.
    EXPECT_EQ(log.text().find("DatumExtPresentationState_FIXIT"), std::string::npos);

    // Written in the older layout, each record gets four zero bytes.
    const std::string written = payloadOf(*narrow->serialize(true));
    // Searching for both references in one piece shows that the zeros stand directly behind each
    // reference and are not collected at the end of the array.
    EXPECT_NE(written.find(a + std::string(4, '\0') + b + std::string(4, '\0')), std::string::npos);
    EXPECT_NE(written.find(c + std::string(4, '\0')), std::string::npos);
    // Three references with four extra bytes each make the 12. Padding does not disturb the sum:
    // with records starting at 88, the first array ends at 176 or at 184, both multiples of 8.
    EXPECT_EQ(payloadOf(*narrow->serialize(false)).size() + 12, written.size());
}

TEST(DatumExtPresentationStateTest, RecordFittingNeitherLayoutGivesNothing) {
    // One reference of 46 bytes fits neither 44 nor 48.
    const std::string odd = referenceBytes(guidOf(7), 1, 1, 1, "zz");
    qen::test::LogCapture log;
    EXPECT_EQ(State::createFromPacket(referencesRecord({odd}, {}).get()), nullptr);
    EXPECT_EQ(State::createFromPacket(nullptr), nullptr);
    // A record of another ID fits neither either.
    SmartPointer<Packet> written = State().serialize();
    // The flags and the payload are those of a well-formed record just written, and only the ID is
    // changed to 214. The refusal can therefore come from nothing but the ID.
    EXPECT_EQ(
        State::createFromPacket(qen::test::received(214, written->getFlags(), payloadOf(*written)).get()),
        nullptr);
}

// The cached points are filled in so that they would show up in the bytes if they were written.
// They are derived data and must stay out of the item.
TEST(DatumExtPresentationStateTest, GraphicObjectItemIsTypeThenCoordinatePairs) {
    GraphicObject object;
    object.type = 264;
    object.points = {{1.5f, -2.0f}, {0.1f, 3.0f}};
    object.cachedPoints = {{9, 9}};
    const Item item = object.serializeToItem();
    // The type comes first: a tag byte, then 264 = 0x0108 in two bytes, the lower one first.
    std::string expected = "07 08 01 ";
    // Coordinates are floats in the object but doubles in the item. The value 0.1f is widened, not
    // written as the double 0.1, because the two have different bytes.
    for (double value : {1.5, -2.0, double(0.1f), 3.0}) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &value, 8);
        expected += "02 " + hexOf(bytes) + " ";
    }
    // The loop leaves a space behind the last value, which hexOf does not.
    expected.pop_back();
    EXPECT_EQ(hexOf(qen::test::bytesOf(item)), expected);

    struct Row {
        const char* what;
        std::string bytes;
        int32_t type;
        std::vector<Float2> points;
    };
    // A tag byte and the eight bytes of a double, lowest first. The length of 9 has to be given
    // because the bytes contain NULs, at which the string would otherwise end.
    const std::string x1 = std::string("\x02\0\0\0\0\0\0\xf0\x3f", 9); // 1.0
    const std::string x2 = std::string("\x02\0\0\0\0\0\0\0\x40", 9);   // 2.0
    // Points are taken in whole pairs, so a third coordinate without a partner is dropped. An
    // integer among the coordinates ends the reading, and the pair behind it is lost. The width of
    // the type does not matter: 264 reads the same from two bytes or eight. Without a leading
    // integer there is neither a type nor any point.
    const Row rows[] = {
        {"written item", qen::test::bytesOf(item), 264, {{1.5f, -2.0f}, {0.1f, 3.0f}}},
        {"odd coordinate count", "\x08\x01" + x1 + x2 + x1, 1, {{1, 2}}},
        {"integer coordinate ends the points", "\x08\x01" + x1 + x2 + "\x08\x05" + x1 + x2, 1, {{1, 2}}},
        {"no type first", x1 + x2, State::TypeNone, {}},
        {"64-bit type", std::string("\x01\x08\x01\0\0\0\0\0\0", 9) + x1 + x2, 264, {{1, 2}}},
        {"empty", "", State::TypeNone, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GraphicObject read;
        // An old point is put in first. Reading must replace the points, even when the item is
        // empty, unlike reading whole object lists, which appends.
        read.points = {{5, 5}};
        read.deserializeFromItem(qen::test::itemOf(row.bytes));
        EXPECT_EQ(read.type, row.type);
        EXPECT_EQ(read.points, row.points);
    }
}

TEST(DatumExtPresentationStateTest, ObjectListsAppendAndStopAtTheFirstNonSubItem) {
    GraphicObject line;
    line.type = 1;
    line.points = {{0, 0}, {4, 4}};
    TextObject text;
    text.text = "note";
    text.topLeft = {1, 2};
    text.bottomRight = {3, 4};
    Item graphics;
    graphics.addSubItem(line.serializeToItem());
    // The string ends the reading, so the line behind it is never seen.
    graphics.addString("stop");
    graphics.addSubItem(line.serializeToItem());
    Item texts;
    texts.addSubItem(text.serializeToItem());
    texts.addSubItem(text.serializeToItem());

    State state;
    // One object is already in the list. With the one line read before the string this makes two,
    // and the new one is at index 1.
    state.graphicObjects.resize(1);
    state.deserializeGraphicObjectsFromItem(graphics);
    state.deserializeTextObjectsFromItem(texts);
    ASSERT_EQ(state.graphicObjects.size(), 2u);
    EXPECT_EQ(state.graphicObjects[1].points, line.points);
    ASSERT_EQ(state.textObjects.size(), 2u);
    EXPECT_TRUE(state.textObjects[1] == text);

    // A text object reads as far as its elements decode.
    TextObject partial;
    // After the text and one float comes a string where topLeft.y is expected. The reading stops
    // there: topLeft.x keeps the 7, and the remaining coordinates stay 0.
    Item cut;
    cut.addString("only");
    cut.addFloat(7.0);
    cut.addString("x");
    partial.deserializeFromItem(cut);
    EXPECT_EQ(partial.text, "only");
    EXPECT_EQ(partial.topLeft, Float2(7, 0));
    EXPECT_EQ(partial.bottomRight, Float2(0, 0));
}

TEST(DatumExtPresentationStateTest, TextObjectsAreEqualByTextAndCorners) {
    TextObject a;
    a.text = "abc";
    a.topLeft = {1, 2};
    a.bottomRight = {3, 4};
    // Each change touches one part of the object. The text with a NUL appended would look the same
    // to a comparison that stops at the NUL, so the length has to count. Moving 4 to 4.0001 shows
    // that corners compare without tolerance.
    std::vector<std::function<void(TextObject&)>> changes = {
        [](TextObject& t) { t.text = "abd"; },       [](TextObject& t) { t.text = qen::String("abc\0", 4); },
        [](TextObject& t) { t.topLeft.x = 1.5f; },   [](TextObject& t) { t.topLeft.y = 0; },
        [](TextObject& t) { t.bottomRight.x = -3; }, [](TextObject& t) { t.bottomRight.y = 4.0001f; },
    };
    TextObject same = a;
    EXPECT_TRUE(a == same);
    for (size_t i = 0; i < changes.size(); ++i) {
        TextObject b = a;
        changes[i](b);
        EXPECT_FALSE(a == b) << i;
    }
}

// --- The referenced slice and the displayed area ---

// An item whose image is 30 x 20 x 10 pixels of 0.5 x 2 x 3 mm.
SmartPointer<qen::Datum> imageItem(const GUID& guid) {
    SmartPointer<qen::Datum> item(new qen::Datum());
    item->datumGUID = guid;
    // create2D makes a single slice with a spacing of 1, so the third extent and spacing are set
    // afterwards. The three extents differ, which lets the tests below tell which axis a slice was
    // checked against.
    item->ext->image = qen::DatumExtImage::create2D(203, {30, 20}, {0.5f, 2.0f});
    item->ext->image->extents[2] = 10;
    item->ext->image->spacing[2] = 3;
    return item;
}

// The state's own references are tried before the DICOM ones, and those to other items are
// skipped. A reference to the item writes all three outputs before it is checked. The first one
// accepted ends the search; if none is, the outputs keep the values of the last one refused, so a
// caller must look at the result before using them.
TEST(DatumExtPresentationStateTest, ReferencedSliceIsTheFirstAcceptedReferenceToTheItem) {
    const GUID self = guidOf(7, 7), other = guidOf(8);
    using Refs = std::vector<State::Reference>;
    struct Row {
        const char* what;
        Refs qen, dicom;
        bool accepted;
        int slice, viewMode, thick; // the outputs afterwards; -5 untouched
    };
    // Each reference lists slice, thick slabs and orientation, while the expected outputs have the
    // orientation second. Orientation 0 allows slices below 10, 1 below 20 and 2 below 30, and the
    // rows sit on both sides of each limit. Thick slabs may run from 0 to 99. In the row with a
    // refused reference, slice 50 fails against 10, the other item is skipped, and the DICOM
    // reference gives 4, 1 and 2.
    const Row rows[] = {
        {"along z", {{self, 9, 2, 0}}, {}, true, 9, 0, 2},
        {"along y", {{self, 19, 0, 1}}, {}, true, 19, 1, 0},
        {"along x", {{self, 29, 99, 2}}, {}, true, 29, 2, 99},
        {"slice at the z extent", {{self, 10, 0, 0}}, {}, false, 10, 0, 0},
        {"slice at the y extent", {{self, 20, 0, 1}}, {}, false, 20, 1, 0},
        {"slice at the x extent", {{self, 30, 0, 2}}, {}, false, 30, 2, 0},
        {"orientation 3", {{self, 0, 0, 3}}, {}, false, 0, 3, 0},
        {"negative orientation", {{self, 0, 0, -1}}, {}, false, 0, -1, 0},
        {"negative slice", {{self, -1, 0, 0}}, {}, false, -1, 0, 0},
        {"100 thick slabs", {{self, 1, 100, 0}}, {}, false, 1, 0, 100},
        {"negative thick slabs", {{self, 1, -1, 0}}, {}, false, 1, 0, -1},
        {"another item only", {{other, 1, 1, 1}}, {{other, 2, 2, 2}}, false, -5, -5, -5},
        {"own references before DICOM ones", {{self, 3, 1, 0}}, {{self, 4, 2, 0}}, true, 3, 0, 1},
        {"DICOM reference after a refused one",
         {{self, 50, 1, 0}, {other, 1, 1, 1}},
         {{self, 4, 2, 1}},
         true,
         4,
         1,
         2},
        {"last matching reference stays",
         {{self, 1, 0, 7}},
         {{other, 1, 1, 1}, {self, -3, 5, 1}},
         false,
         -3,
         1,
         5},
        {"no references", {}, {}, false, -5, -5, -5},
    };
    SmartPointer<qen::Datum> item = imageItem(self);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        State state;
        state.qenReferences = row.qen;
        state.dicomReferences = row.dicom;
        // The value -5 occurs in none of the references, so finding it afterwards proves that an
        // output was not written.
        int slice = -5, viewMode = -5, thick = -5;
        EXPECT_EQ(state.getReferencedSlices(item.get(), slice, viewMode, thick), row.accepted);
        EXPECT_EQ(slice, row.slice);
        EXPECT_EQ(viewMode, row.viewMode);
        EXPECT_EQ(thick, row.thick);
    }

    // Without an image nothing is read.
    State state;
    // This reference names the item and would be in range, so the missing image alone makes the
    // call fail.
    state.qenReferences = {{self, 1, 1, 1}};
    SmartPointer<qen::Datum> bare(new qen::Datum());
    bare->datumGUID = self;
    int slice = -5, viewMode = -5, thick = -5;
    EXPECT_FALSE(state.getReferencedSlices(bare.get(), slice, viewMode, thick));
    EXPECT_FALSE(state.getReferencedSlices(nullptr, slice, viewMode, thick));
    EXPECT_EQ(slice + viewMode + thick, -15);
}

TEST(DatumExtPresentationStateTest, DisplayedAreaInWorldUnitsCountsRowsFromTheFarEdge) {
    State state;
    state.topLeftX = 10;
    state.topLeftY = 4;
    state.bottomRightX = 30;
    state.bottomRightY = 16.5;
    // x times 0.5; (20 - y) times 2.
    const qen::Float4 area = state.getDisplayedAreaWorld(imageItem(guidOf(1)).get());
    // The x values are 10 * 0.5 = 5 and 30 * 0.5 = 15. The y values are (20 - 4) * 2 = 32 and (20
    // - 16.5) * 2 = 7, so the top is the larger of the two.
    EXPECT_EQ(area, qen::Float4(5, 32, 15, 7));
    SmartPointer<qen::Datum> bare(new qen::Datum());
    EXPECT_EQ(state.getDisplayedAreaWorld(bare.get()), qen::Float4());
    EXPECT_EQ(state.getDisplayedAreaWorld(nullptr), qen::Float4());
}

// --- Line segments, built a second way in double precision ---

using Points = std::vector<std::pair<double, double>>;

// Turns a path into separate segments, each with its own start and end, so inner points appear
// twice and n points give 2 (n - 1) entries. Adding 1 to i rather than subtracting 1 from the size
// keeps an empty path from wrapping around.
Points segmentsOf(const Points& q) {
    Points out;
    for (size_t i = 0; i + 1 < q.size(); ++i) {
        out.push_back(q[i]);
        out.push_back(q[i + 1]);
    }
    return out;
}

// The modulo makes the last of the 65 points exactly the first one again. Without it the sine of a
// full turn would leave a tiny gap. The outline has 64 segments, or 128 entries.
Points ellipseOf(double cx, double cy, double rx, double ry) {
    Points q;
    for (int k = 0; k <= 64; ++k) {
        const double angle = 2 * M_PI * (k % 64) / 64;
        q.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
    }
    return segmentsOf(q);
}

// One refinement pass at a time, each new point from the four around it with the ends
// repeated.
Points refined(Points p, int passes) {
    // A pass keeps the old points and puts one between each pair, so n points become 2n - 1. With
    // x values 0, 2, 5 and 7, the first new one is (9 * (0 + 2) - (0 + 5)) / 16 = 0.8125. The
    // clamped index repeats the end points where a neighbour is missing. The new points go into a
    // separate list because each depends on the unrefined ones.
    for (int pass = 0; pass < passes; ++pass) {
        const int n = int(p.size());
        auto at = [&](int i) { return p[size_t(std::clamp(i, 0, n - 1))]; };
        Points q;
        for (int i = 0; i < n; ++i) {
            q.push_back(p[size_t(i)]);
            if (i + 1 < n)
                q.push_back(
                    {(9 * (at(i).first + at(i + 1).first) - (at(i - 1).first + at(i + 2).first)) / 16,
                     (9 * (at(i).second + at(i + 1).second) - (at(i - 1).second + at(i + 2).second)) / 16});
        }
        p = q;
    }
    return p;
}

// The arrow tip plus the unit direction towards the tail turned by `degrees`, scaled per axis.
std::pair<double, double> barb(std::pair<double, double> tip, std::pair<double, double> tail, double degrees,
                               double sx, double sy) {
    const double dx = tail.first - tip.first, dy = tail.second - tip.second;
    const double length = std::hypot(dx, dy);
    const double a = std::atan2(dy, dx) + degrees * M_PI / 180;
    (void)length;
    // The scale is applied after the turn, separately per axis. With unequal scales the barb
    // therefore no longer stands at exactly the given angle.
    return {tip.first + sx * std::cos(a), tip.second + sy * std::sin(a)};
}

std::vector<Float2> floats(const Points& points) {
    std::vector<Float2> out;
    for (const auto& [x, y] : points)
        out.push_back({float(x), float(y)});
    return out;
}

// The sizes are compared first, and a mismatch leaves this function before a point is read past
// the end. The tolerance covers the difference between float results and the double-precision
// construction.
void expectNear(const std::vector<Float2>& actual, const Points& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].first, 1e-5) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].second, 1e-5) << "point " << i;
    }
}

// Besides the shapes, the rows fix how many points each type takes. Circle and ellipse draw
// nothing when given more than their exact number, while the point marker and the line with end
// pieces ignore surplus points. A curve needs four points to be refined; with three it is drawn as
// a plain polyline.
TEST(DatumExtPresentationStateTest, SegmentsOfEveryGraphicType) {
    const Points curve4 = {{0, 0}, {2, 3}, {5, 1}, {7, 4}};
    const Points curve3 = {{0, 0}, {2, 3}, {5, 1}};
    struct Row {
        const char* what;
        int32_t type;
        Points points;
        Points expected;
    };
    // The marker is a cross whose two diagonals reach 2.5 to each side of (3, 4). The circle has
    // its centre at (2, 3) and passes through (5, 7), so its radius is the square root of 9 + 16,
    // which is 5. For the ellipse the centre comes from the first axis alone; the second one
    // supplies just its length. The box from (1, 2) to (5, 8) gives centre (3, 5) and radii 2 and
    // 3.
    const Row rows[] = {
        {"point marker", 0, {{3, 4}, {9, 9}}, {{0.5, 6.5}, {5.5, 1.5}, {0.5, 1.5}, {5.5, 6.5}}},
        {"point marker without points", 0, {}, {}},
        {"polyline", 1, {{0, 0}, {1, 2}, {3, -1}}, {{0, 0}, {1, 2}, {1, 2}, {3, -1}}},
        {"polyline of one point", 1, {{1, 1}}, {}},
        {"curve of four points", 2, curve4, segmentsOf(refined(curve4, 5))},
        {"curve of three points", 2, curve3, segmentsOf(curve3)},
        {"circle", 3, {{2, 3}, {5, 7}}, ellipseOf(2, 3, 5, 5)},
        {"circle of three points", 3, {{2, 3}, {5, 7}, {1, 1}}, {}},
        // Axis ends (-4, 1) and (6, 1), minor axis ends (0, 0) and (3, 4): radii 5 and 2.5.
        {"ellipse", 4, {{-4, 1}, {6, 1}, {0, 0}, {3, 4}}, ellipseOf(1, 1, 5, 2.5)},
        {"ellipse of five points", 4, {{-4, 1}, {6, 1}, {0, 0}, {3, 4}, {1, 1}}, {}},
        {"point list", 257, {{1, 2}, {3, 4}, {5, 6}}, {{1, 2}, {3, 4}, {5, 6}}},
        // From (4, 6) to (1, 2): direction (0.6, 0.8), end pieces 3 units along the line.
        {"line with end pieces",
         260,
         {{4, 6}, {1, 2}, {0, 0}},
         {{4, 6}, {1, 2}, {2.2, 3.6}, {5.8, 8.4}, {-0.8, -0.4}, {2.8, 4.4}}},
        {"line with one point", 260, {{4, 6}}, {}},
        {"rectangle",
         265,
         {{1, 2}, {4, 7}},
         {{1, 2}, {1, 7}, {1, 7}, {4, 7}, {4, 7}, {4, 2}, {4, 2}, {1, 2}}},
        {"rectangle of one point", 265, {{1, 2}}, {}},
        {"ellipse in a box", 266, {{1, 2}, {5, 8}}, ellipseOf(3, 5, 2, 3)},
        {"ellipse in a box of one point", 266, {{1, 2}}, {}},
        {"unknown type", 7, {{1, 2}, {3, 4}}, {}},
        {"no type", State::TypeNone, {{1, 2}, {3, 4}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs a new object, because segments that already exist would be kept instead
        // of being built for the new type and points.
        GraphicObject object;
        object.type = row.type;
        object.points = floats(row.points);
        object.calculateCachedPoints({2, 2});
        expectNear(object.cachedPoints, row.expected);
    }
}

TEST(DatumExtPresentationStateTest, CurveOfFourPointsGivesNinetySixSegments) {
    GraphicObject curve;
    curve.type = 2;
    curve.points = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    curve.calculateCachedPoints({1, 1});
    // Five passes take 4 points to 7, 13, 25, 49 and 97. These form 96 segments of two entries
    // each, hence 192.
    EXPECT_EQ(curve.cachedPoints.size(), 192u);
    // The curve passes through its own points.
    EXPECT_EQ(curve.cachedPoints.front(), Float2(0, 0));
    // Each stretch between two given points becomes 32 segments, or 64 entries, so entry 64 starts
    // the second stretch. Exact comparison works because refinement carries the given points over
    // unchanged.
    EXPECT_EQ(curve.cachedPoints[64], Float2(1, 1));
    EXPECT_EQ(curve.cachedPoints.back(), Float2(3, 1));
}

// The first point is the tip and the second the tail. The shaft runs from tail to tip, followed by
// two segments that each end at the tip. With a scale of 2 the barbs lie at 2 cos 36° = 1.618 and
// 2 sin 36° = 1.176, once above and once below the shaft.
TEST(DatumExtPresentationStateTest, ArrowBarbsLeaveTheTipAtThirtySixDegrees) {
    GraphicObject arrow;
    arrow.type = 264;
    arrow.points = {{0, 0}, {10, 0}};
    arrow.calculateCachedPoints({2, 2});
    ASSERT_EQ(arrow.cachedPoints.size(), 6u);
    EXPECT_EQ(arrow.cachedPoints[0], Float2(10, 0));
    EXPECT_EQ(arrow.cachedPoints[1], Float2(0, 0));
    EXPECT_FLOAT_EQ(arrow.cachedPoints[2].x, 1.618034f);
    EXPECT_FLOAT_EQ(arrow.cachedPoints[2].y, 1.1755705f);
    EXPECT_EQ(arrow.cachedPoints[3], Float2(0, 0));
    EXPECT_FLOAT_EQ(arrow.cachedPoints[4].x, 1.618034f);
    EXPECT_FLOAT_EQ(arrow.cachedPoints[4].y, -1.1755705f);
    EXPECT_EQ(arrow.cachedPoints[5], Float2(0, 0));

    // Slanted, with barbs of another size per axis.
    const std::pair<double, double> tip{2, 1}, tail{-1, 5};
    arrow.points = {{2, 1}, {-1, 5}};
    arrow.calculateCachedPoints({3, 0.5f});
    // From the tip the tail lies in direction (-0.6, 0.8). Turned by 36 degrees this is about
    // (-0.956, 0.295), and scaled by 3 and 0.5 it puts the first barb near (-0.867, 1.147). The
    // arrow was used before, yet its new points take effect because its segments are rebuilt.
    expectNear(arrow.cachedPoints,
               {tail, tip, barb(tip, tail, 36, 3, 0.5), tip, barb(tip, tail, -36, 3, 0.5), tip});
}

TEST(DatumExtPresentationStateTest, SegmentsAreBuiltOnceExceptAnArrowsBarbs) {
    GraphicObject line;
    line.type = 1;
    line.points = {{0, 0}, {1, 1}};
    line.calculateCachedPoints({1, 1});
    // Three points would give four entries, but the two built earlier stay. Code that changes the
    // points of such an object has to empty cachedPoints as well, or the old shape is still drawn.
    line.points = {{5, 5}, {6, 6}, {7, 7}};
    line.calculateCachedPoints({1, 1});
    EXPECT_EQ(line.cachedPoints, (std::vector<Float2>{{0, 0}, {1, 1}}));

    GraphicObject arrow;
    arrow.type = 264;
    arrow.points = {{0, 0}, {10, 0}};
    arrow.calculateCachedPoints({2, 2});
    const std::vector<Float2> small = arrow.cachedPoints;
    // An arrow is rebuilt because its barbs depend on the scale passed in. The tip lies at the
    // origin, so doubling the scale simply doubles the barb's x, from 1.618 to 3.236.
    arrow.calculateCachedPoints({4, 4});
    ASSERT_EQ(arrow.cachedPoints.size(), 6u);
    EXPECT_NE(arrow.cachedPoints, small);
    EXPECT_FLOAT_EQ(arrow.cachedPoints[2].x, 2 * small[2].x);
}

TEST(DatumExtPresentationStateTest, CurveRefinementHasALimit) {
    // n points refine to 32 (n - 1) + 1: 32768 points to 2^20 - 31, one more to 2^20 + 1.
    for (size_t count : {size_t(32768), size_t(32769), size_t(1000000)}) {
        SCOPED_TRACE(count);
        GraphicObject curve;
        curve.type = 2;
        curve.points.resize(count);
        // The coordinates stay below 1000 and are whole numbers, which a float holds exactly even
        // at the largest count.
        for (size_t i = 0; i < count; ++i)
            curve.points[i] = {float(i % 1000), float(i / 1000)};
        qen::test::LogCapture log;
        curve.calculateCachedPoints({1, 1});
        if (count == 32768) {
            // The 2^20 - 31 points form 2^20 - 32 segments, each with two entries.
            EXPECT_EQ(curve.cachedPoints.size(), 2 * ((size_t(1) << 20) - 32));
            EXPECT_EQ(log.text(), "");
        } else {
            // Beyond the limit the curve is not drawn at all, not even as a plain polyline, and a
            // warning is logged.
            EXPECT_TRUE(curve.cachedPoints.empty());
            EXPECT_NE(log.text().find("[WARNING] interpolated curve has too many points"), std::string::npos);
        }
    }
    // A long polyline needs no refinement.
    GraphicObject line;
    line.type = 1;
    // A polyline with a million points is accepted although the curve with as many was refused,
    // since its entries grow merely to twice the number of segments.
    line.points.assign(1000000, Float2(1, 2));
    line.calculateCachedPoints({1, 1});
    EXPECT_EQ(line.cachedPoints.size(), 2u * 999999);
}

TEST(DatumExtPresentationStateTest, CoordinatesThatAreNoNumbersDrawWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // These are the types that draw something, each given NaN and infinite coordinates. Circle and
    // ellipse are cut to their exact number of points below, since otherwise they would draw
    // nothing and their arithmetic would not be reached.
    for (int32_t type : {0, 1, 2, 3, 4, 257, 260, 264, 265, 266}) {
        SCOPED_TRACE(type);
        GraphicObject object;
        object.type = type;
        object.points = {{nan, 1}, {inf, -inf}, {1, nan}, {0, 0}, {2, 2}};
        if (type == 3)
            object.points.resize(2);
        if (type == 4)
            object.points.resize(4);
        // The scale is no usable number either. No particular segments are expected; the test is
        // that the call returns.
        object.calculateCachedPoints({nan, inf});
        // Same points: the same line with no length.
        GraphicObject still;
        still.type = type;
        // With all points equal, the lines and arrows have no direction, so the length they would
        // be divided by is zero.
        still.points = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
        still.calculateCachedPoints({1, 1});
    }
}

// --- Equality ---

State filledState() {
    // Returns a new state by value on each call, so two of them share nothing. The two DICOM
    // references differ, which makes a swap of them visible, and the lists hold enough entries to
    // remove one.
    State state;
    state.contentDescription = "description";
    state.level = 40;
    state.window = 400;
    state.topLeftX = 1;
    state.topLeftY = 2;
    state.bottomRightX = 511;
    state.bottomRightY = 383;
    state.qenReferences = {{guidOf(1), 5, 2, 0}};
    state.dicomReferences = {{guidOf(2), 0, 0, 1}, {guidOf(3), 7, 0, 2}};
    GraphicObject object;
    object.type = 1;
    object.points = {{1, 2}, {3, 4}};
    state.graphicObjects = {object, object};
    TextObject text;
    text.text = "note";
    text.topLeft = {1, 1};
    text.bottomRight = {9, 9};
    state.textObjects = {text};
    state.referencedSeriesUID = "1.2.3";
    state.referencedSopClassUid = "1.2.840";
    state.referencedSopInstanceUids.addString("1.2.3.4");
    return state;
}

TEST(DatumExtPresentationStateTest, EqualityOfWhatAStateShows) {
    struct Row {
        const char* what;
        std::function<void(State&)> change;
        bool equal;
    };
    // The first six rows list what equality leaves out: the bottom-right corner, the description,
    // the UIDs and the cached points, which are derived. The others must all count. Lists compare
    // in order and separately, so moving a reference from one list to the other is a difference
    // although the total stays three.
    const Row rows[] = {
        {"nothing", [](State&) {}, true},
        {"bottom-right corner",
         [](State& s) {
             s.bottomRightX = 0;
             s.bottomRightY = -1;
         },
         true},
        {"description", [](State& s) { s.contentDescription = "other"; }, true},
        {"series and class", [](State& s) { s.referencedSeriesUID = s.referencedSopClassUid = ""; }, true},
        {"instance UIDs", [](State& s) { s.referencedSopInstanceUids.clear(); }, true},
        {"cached points",
         [](State& s) {
             s.graphicObjects[0].calculateCachedPoints({1, 1});
         },
         true},
        {"level", [](State& s) { s.level = 41; }, false},
        {"window", [](State& s) { s.window = 399.5; }, false},
        {"top-left x", [](State& s) { s.topLeftX = 0; }, false},
        {"top-left y", [](State& s) { s.topLeftY = 2.25; }, false},
        {"reference slice", [](State& s) { s.qenReferences[0].slice = 6; }, false},
        {"reference thick slabs", [](State& s) { s.qenReferences[0].thickSlices = 3; }, false},
        {"reference orientation", [](State& s) { s.dicomReferences[1].viewMode = 1; }, false},
        {"reference item", [](State& s) { s.dicomReferences[0].datumGUID.data()[17] ^= 4; }, false},
        {"reference order", [](State& s) { std::swap(s.dicomReferences[0], s.dicomReferences[1]); }, false},
        {"one reference fewer", [](State& s) { s.dicomReferences.pop_back(); }, false},
        {"references moved between lists",
         [](State& s) {
             // The reference is copied over before it is erased, because front() refers to the
             // element that the erase removes.
             s.qenReferences.push_back(s.dicomReferences.front());
             s.dicomReferences.erase(s.dicomReferences.begin());
         },
         false},
        {"graphic type", [](State& s) { s.graphicObjects[1].type = 257; }, false},
        {"graphic point", [](State& s) { s.graphicObjects[1].points[1].y = 4.5f; }, false},
        {"graphic point more",
         [](State& s) {
             s.graphicObjects[0].points.push_back({0, 0});
         },
         false},
        {"graphic object fewer", [](State& s) { s.graphicObjects.pop_back(); }, false},
        {"text", [](State& s) { s.textObjects[0].text = "Note"; }, false},
        {"text corner", [](State& s) { s.textObjects[0].bottomRight.x = 8; }, false},
        {"text object more", [](State& s) { s.textObjects.push_back({}); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        State a = filledState();
        State b = filledState();
        row.change(b);
        EXPECT_EQ(a.equals(&b), row.equal);
        EXPECT_EQ(b.equals(&a), row.equal);
    }
    State state = filledState();
    EXPECT_FALSE(state.equals(nullptr));
    EXPECT_TRUE(State().equals(&state) == false);
}

TEST(DatumExtPresentationStateTest, NewStateHasTheDefaults) {
    State state;
    EXPECT_STREQ(state.getDynamicClassName(), "DatumExtPresentationState");
    EXPECT_EQ(state.level + state.window + state.topLeftX + state.topLeftY + state.bottomRightX +
                  state.bottomRightY,
              0.0);
    EXPECT_TRUE(state.graphicObjects.empty() && state.textObjects.empty() && state.qenReferences.empty() &&
                state.dicomReferences.empty() && state.referencedSopInstanceUids.isEmpty());
}

// ------------------------------------------------------------------------------------------------
// sanitizeObjects

TEST(DatumExtPresentationStateTest, SanitizeRepairsTextsAndDropsPointsThatCannotBeDrawn) {
    // A character of two bytes, used to place the 1024-byte limit before, inside and after it.
    const std::string e = "\xC3\xA9"; // two bytes
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
        bool changed;
    };
    // A byte that is not valid UTF-8 is replaced by the character with the same number, so FF
    // becomes C3 BF. The cut never splits a character: with 1023 letters before it, the two-byte
    // one would end at 1025 and goes entirely, leaving 1023 bytes. With 1022 letters it ends at
    // exactly 1024 and stays, and just the y is lost.
    const Row rows[] = {
        {"valid text stays as typed", "{color:red} 12.5mm \xE2\x80\x94", "{color:red} 12.5mm \xE2\x80\x94",
         false},
        {"invalid bytes repaired",
         "a\xFF"
         "b\xC3",
         "a\xC3\xBF"
         "b\xC3\x83",
         true},
        {"1024 bytes stay", std::string(1024, 'x'), std::string(1024, 'x'), false},
        {"cut at 1024 bytes", std::string(1500, 'x'), std::string(1024, 'x'), true},
        {"cut before a split character", std::string(1023, 'x') + e + "y", std::string(1023, 'x'), true},
        {"a character that ends at 1024 stays", std::string(1022, 'x') + e + "y", std::string(1022, 'x') + e,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        State state;
        TextObject text;
        text.text = row.text.c_str();
        text.topLeft = Float2(1, 2);
        state.textObjects.push_back(text);
        // Each text counts as one change however much was repaired in it; the row with two invalid
        // bytes still gives 1.
        EXPECT_EQ(state.sanitizeObjects(), row.changed ? 1 : 0);
        EXPECT_EQ(std::string(state.textObjects[0].text), row.expected);
        EXPECT_EQ(state.textObjects[0].topLeft, Float2(1, 2));
    }

    State state;
    GraphicObject broken;
    broken.type = State::TypePolyline;
    const float inf = std::numeric_limits<float>::infinity();
    // A single coordinate that is not finite is enough to drop a point. Three of the five go, and
    // the two that remain keep their order.
    broken.points = {{1, 2}, {NAN, 3}, {4, inf}, {5, 6}, {-inf, -inf}};
    broken.cachedPoints = {{9, 9}, {8, 8}};
    GraphicObject huge;
    huge.type = State::TypePointList;
    // Cutting an object down to MaximumObjectPoints counts as one change, not one for each point
    // removed.
    huge.points.assign(1000000, Float2(7, 8));
    GraphicObject fine;
    fine.type = State::TypeArrow;
    fine.points = {{1, 1}, {2, 2}};
    // This cache deliberately does not match the points. Had the object been cleared or
    // recalculated without need, the entry (3, 3) would be gone afterwards.
    fine.cachedPoints = {{3, 3}};
    state.graphicObjects = {broken, huge, fine};
    TextObject secret;
    // The invalid byte makes sure this text is repaired and counted, so the search of the log for
    // its wording means something.
    secret.text = "secret\xFF";
    state.textObjects.push_back(secret);

    qen::test::LogCapture log;
    EXPECT_EQ(state.sanitizeObjects(), 3 + 1 + 1) << "three dropped points, one cut object, one text";
    const std::vector<std::string> lines = log.lines();
    // The call writes a single line with the total, however many objects were changed.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("changes=5"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos) << "never a text";

    EXPECT_EQ(state.graphicObjects[0].points, (std::vector<Float2>{{1, 2}, {5, 6}}));
    EXPECT_TRUE(state.graphicObjects[0].cachedPoints.empty()) << "the cache of the old points goes";
    EXPECT_EQ(state.graphicObjects[1].points.size(), State::MaximumObjectPoints);
    EXPECT_EQ(state.graphicObjects[2].points, fine.points);
    EXPECT_EQ(state.graphicObjects[2].cachedPoints, fine.cachedPoints)
        << "an untouched object keeps its cache";

    // Once repaired, nothing more to do and nothing logged.
    qen::test::LogCapture quiet;
    // The repaired values have to satisfy the same rules that changed them. A text or a list of
    // points still over its limit would be counted again here.
    EXPECT_EQ(state.sanitizeObjects(), 0);
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(DatumExtPresentationStateTest, TypesOutsideTheTableDrawNothing) {
    // Most of these are direct neighbours of types that do draw, such as 5 after 4 and 267 after
    // 266. This catches a check by range where single values are meant. The smallest 32-bit number
    // covers arithmetic on the type that could overflow.
    for (int32_t type : {-1, 5, 256, 258, 259, 261, 263, 267, 1000, std::numeric_limits<int32_t>::min()}) {
        GraphicObject object;
        object.type = type;
        // Four points are enough for each type that draws in the tests above, apart from the
        // circle with its exact two, so an empty result is not due to a lack of points.
        object.points = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        object.calculateCachedPoints(Float2(1, 1));
        EXPECT_TRUE(object.cachedPoints.empty()) << type;
    }
}

} // namespace
