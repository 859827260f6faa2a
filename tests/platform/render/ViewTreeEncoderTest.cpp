/*
 * Builds small view trees, encodes them with ViewTreeEncoder and compares the resulting JSON with
 * expected frames, fields, colours and numbers. Most tests take a fresh Tree, run encode() on its
 * root, parse the text and look values up by JSON pointer, so a path such as
 * /children/0/children/1 depends on the order in which Tree adds its views. The parameterised
 * suites hold one path or appearance per case, and the single tests below them cover number and
 * text edge cases, the extra-fields callback, the tree() value and view kinds defined here.
 * Nothing is shared between tests, since each one builds its own views and encoder.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/render/ViewTreeEncoder.h"
#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "platform/ui/touches/TapGestureRecognizer.h"
#include "platform/ui/views/Button.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/StackView.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {
namespace {

// Writes a parsed value back as JSON without spaces, members in the order they were parsed.
// Comparing its result therefore checks field order too, and also number form: 15 stays 15, while
// 15.0 in the encoder's text would come back as 15.0 and fail.
std::string compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// Uses EXPECT rather than ASSERT because a GoogleTest ASSERT can only be used in a function
// returning void. After a parse error the test is marked failed, the bad text is printed and the
// document is still returned. A rapidjson document can be moved but not copied, so the caller
// takes it over.
rapidjson::Document parse(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  EXPECT_FALSE(document.HasParseError()) << json;
  return document;
}

// A small keyboard-like tree:
//   root 320 x 200
//   ├── stack at (10, 20): a label at (5, 6) and a delete key at (60, 0)
//   ├── scroll at (0, 100), scrolled 50 to the right: a clip cell at (60, 6)
//   └── hidden bar at (0, 180), faded: a label at (4, 2)
struct Tree {
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 320, 200));
  std::shared_ptr<StackView> stack = std::make_shared<StackView>();
  std::shared_ptr<Label> label = std::make_shared<Label>();
  std::shared_ptr<Button> key = Button::systemButton();
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>();
  std::shared_ptr<Button> cell = Button::systemButton();
  std::shared_ptr<View> bar = std::make_shared<View>();
  std::shared_ptr<Label> barLabel = std::make_shared<Label>();

  // The order of the add calls fixes the paths used throughout: stack, scroll and bar are children
  // 0, 1 and 2 of the root, and the label and key are children 0 and 1 of the stack. Adding a view
  // in between shifts every later index.
  Tree() {
    root->addSubview(stack);
    stack->setFrame(Rect(10, 20, 300, 40));
    stack->setSpacing(6);
    stack->setDistribution(StackView::Distribution::fillEqually);
    stack->setAlignment(StackView::Alignment::center);
    stack->addArrangedSubview(label);
    label->setFrame(Rect(5, 6, 50, 20));
    label->setText("Nimic");
    label->setFont(Font::systemFont(13, FontWeight::semibold));
    label->setTextColor(Color::tertiaryLabel());
    label->setNumberOfLines(2);
    label->setTextAlignment(TextAlignment::center);
    stack->addArrangedSubview(key);
    key->setFrame(Rect(60, 0, 42, 40));
    // The tag has two uses: it is an expected field, and the extra-fields test finds this key by
    // it, so no other view in the tree may carry 7.
    key->setTag(7);
    key->setImage(Graphic::systemNamed("delete.left.fill", {17, FontWeight::medium}));
    key->setBackgroundColor(Color::secondarySystemBackground());
    key->setCornerRadius(5);
    key->setTintColor(Color::label());
    key->addTarget("deleteTouchDown", nullptr, ControlEvents::touchDown);
    // One action is registered for three events combined with |. The encoder is expected to list
    // it under each of them, so deleteTouchUp appears three times in the actions object.
    key->addTarget(
        "deleteTouchUp", nullptr,
        ControlEvents::touchUpInside | ControlEvents::touchUpOutside | ControlEvents::touchCancel);
    auto press = std::make_shared<LongPressGestureRecognizer>("handleDiacriticLongPress", nullptr);
    press->setMinimumPressDuration(0.45);
    key->addGestureRecognizer(press);

    root->addSubview(scroll);
    scroll->setFrame(Rect(0, 100, 320, 72));
    scroll->setContentSize(Size{600, 72});
    // The content is 600 wide in a frame of 320, which leaves 280 to scroll, so 50 is a position
    // the view can really have. It moves the frames of the subviews by -50 but not the scroll
    // view's own frame.
    scroll->setContentOffset(Point{50, 0});
    scroll->addSubview(cell);
    cell->setFrame(Rect(60, 6, 100, 60));
    cell->setTitle("Hello");
    cell->setTitleColor(Color::black());
    // The last argument is the scale: 84 x 42 pixels at 3 pixels per point give the 28 x 14
    // expected in the image field. The buffer needs 4 bytes for each pixel, hence 84 * 42 * 4.
    cell->setImage(Graphic::fromImage(
        *Image::fromPixels(84, 42, std::vector<std::uint8_t>(84 * 42 * 4, 255), 3)));
    cell->addTarget("cellTapped", nullptr, ControlEvents::touchUpInside);
    // Being enabled is the default and is left out of the JSON, so one disabled button is needed
    // for the enabled field to show up at all.
    cell->setEnabled(false);

    root->addSubview(bar);
    bar->setFrame(Rect(0, 180, 320, 20));
    // Hiding the bar must neither drop it nor its label from the output. The label keeps its own
    // hidden value of false, because the field reports each view's own flag and not whether a
    // parent hides it.
    bar->setHidden(true);
    bar->setAlpha(0.5);
    bar->setShadow(View::Shadow{0.3, 4, {0, 2}, Color::black()});
    bar->setClipsToBounds(true);
    bar->addSubview(barLabel);
    barLabel->setFrame(Rect(4, 2, 100, 16));
    auto tap = std::make_shared<TapGestureRecognizer>("doubleTapped", nullptr);
    tap->setNumberOfTapsRequired(2);
    // This sits on the root, so the root is the view that has a gestures field, while the plain
    // label serves as the example without one.
    root->addGestureRecognizer(tap);
  }
};

// Walks the JSON and the views side by side.
void expectFramesInRootCoordinates(const rapidjson::Value& json, const View& view,
                                   const View& root) {
  // The root is recognised by address and compared with its bounds, since it has no superview to
  // convert through. Any other view's frame is given in its superview's coordinates, so the
  // superview does the conversion.
  const Rect expected =
      &view == &root ? root.bounds() : view.superview()->convertRect(view.frame(), nullptr);
  const rapidjson::Value& frame = json["frame"];
  EXPECT_DOUBLE_EQ(frame["x"].GetDouble(), expected.origin.x) << compact(json["kind"]);
  EXPECT_DOUBLE_EQ(frame["y"].GetDouble(), expected.origin.y) << compact(json["kind"]);
  EXPECT_DOUBLE_EQ(frame["width"].GetDouble(), expected.size.width);
  EXPECT_DOUBLE_EQ(frame["height"].GetDouble(), expected.size.height);
  const rapidjson::Value& children = json["children"];
  // A fatal failure only returns from this call, not from the test, so the callers higher up go on
  // with their remaining children. It must come before the loop, which indexes both lists with the
  // same i.
  ASSERT_EQ(children.Size(), view.subviews().size());
  for (rapidjson::SizeType i = 0; i < children.Size(); ++i) {
    expectFramesInRootCoordinates(children[i], *view.subviews()[i], root);
  }
}

TEST(ViewTreeEncoderTest, EveryFrameIsInRootCoordinates) {
  const Tree tree;
  const rapidjson::Document json = parse(ViewTreeEncoder().encode(*tree.root));
  expectFramesInRootCoordinates(json, *tree.root, *tree.root);
  // The same, spelt out for the ones that moved.
  EXPECT_EQ(compact(*rapidjson::Pointer("/children/0/children/0/frame").Get(json)),
            R"({"x":15,"y":26,"width":50,"height":20})");
  // Scrolled 50 to the right: the cell's 60 becomes 10.
  EXPECT_EQ(compact(*rapidjson::Pointer("/children/1/children/0/frame").Get(json)),
            R"({"x":10,"y":106,"width":100,"height":60})");
  // The bar's offset of 180 plus the label's 2 gives 182. Being inside a hidden view makes no
  // difference to the frame.
  EXPECT_EQ(compact(*rapidjson::Pointer("/children/2/children/0/frame").Get(json)),
            R"({"x":4,"y":182,"width":100,"height":16})");
}

// A root that is itself scrolled reports y as 30, its content offset, and not the 0 of its frame,
// because the root's entry is taken from its bounds.
TEST(ViewTreeEncoderTest, ScrolledRootReportsItsVisibleBounds) {
  const auto root = std::make_shared<ScrollView>();
  root->setFrame(Rect(0, 0, 100, 50));
  root->setContentSize(Size{100, 200});
  root->setContentOffset(Point{0, 30});
  const auto child = std::make_shared<View>(Rect(0, 40, 100, 10));
  root->addSubview(child);
  const rapidjson::Document json = parse(ViewTreeEncoder().encode(*root));
  expectFramesInRootCoordinates(json, *root, *root);
  EXPECT_EQ(compact(json["frame"]), R"({"x":0,"y":30,"width":100,"height":50})");
}

// One expected field: a JSON pointer into the encoded Tree and the compact JSON text found there.
// A string value carries its own quotes, so the kind of the root is written as R"("view")" and not
// as plain view.
struct FieldCase {
  std::string pointer;
  std::string json;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FieldCase. It makes a failing case show its path instead of a dump of the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* out) {
  *out << c.pointer;
}

class EncodedFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EncodedFieldTest, HoldsTheViewsSetting) {
  const Tree tree;
  const rapidjson::Document json = parse(ViewTreeEncoder().encode(*tree.root));
  const rapidjson::Value* value = rapidjson::Pointer(GetParam().pointer.c_str()).Get(json);
  // Get returns null when the path leads nowhere, so this has to end the test before the value is
  // dereferenced below.
  ASSERT_NE(value, nullptr) << "missing";
  EXPECT_EQ(compact(*value), GetParam().json);
}

// Some of these values are never set by Tree: the key's titleColor and font, and clipsToBounds on
// the scroll view, come from the views' own defaults. Colours are written as eight hex digits with
// alpha last, so opaque black is #000000FF.
INSTANTIATE_TEST_SUITE_P(
    Fields, EncodedFieldTest,
    ::testing::Values(
        FieldCase{"/kind", R"("view")"}, FieldCase{"/hidden", "false"},
        FieldCase{"/gestures", R"([{"kind":"tap","action":"doubleTapped","taps":2}])"},
        // Stack.
        FieldCase{"/children/0/kind", R"("stack")"},
        FieldCase{"/children/0/axis", R"("horizontal")"}, FieldCase{"/children/0/spacing", "6"},
        FieldCase{"/children/0/distribution", R"("fillEqually")"},
        FieldCase{"/children/0/alignment", R"("center")"},
        // Label.
        FieldCase{"/children/0/children/0/kind", R"("label")"},
        FieldCase{"/children/0/children/0/text", R"("Nimic")"},
        FieldCase{"/children/0/children/0/textColor", R"("#3C3C434D")"},
        FieldCase{"/children/0/children/0/font", R"({"size":13,"weight":"semibold"})"},
        FieldCase{"/children/0/children/0/lines", "2"},
        FieldCase{"/children/0/children/0/alignment", R"("center")"},
        // Symbol key.
        FieldCase{"/children/0/children/1/kind", R"("button")"},
        FieldCase{"/children/0/children/1/tag", "7"},
        FieldCase{"/children/0/children/1/backgroundColor", R"("#F2F2F7FF")"},
        FieldCase{"/children/0/children/1/cornerRadius", "5"},
        FieldCase{"/children/0/children/1/tintColor", R"("#000000FF")"},
        FieldCase{"/children/0/children/1/titleColor", R"("#000000FF")"},
        FieldCase{"/children/0/children/1/font", R"({"size":17,"weight":"regular"})"},
        FieldCase{"/children/0/children/1/symbol", R"("delete.left.fill")"},
        FieldCase{"/children/0/children/1/symbolPointSize", "17"},
        FieldCase{"/children/0/children/1/symbolWeight", R"("medium")"},
        FieldCase{"/children/0/children/1/actions",
                  R"({"touchDown":["deleteTouchDown"],"touchUpInside":["deleteTouchUp"],)"
                  R"("touchUpOutside":["deleteTouchUp"],"touchCancel":["deleteTouchUp"]})"},
        FieldCase{"/children/0/children/1/gestures",
                  R"([{"kind":"longPress","action":"handleDiacriticLongPress",)"
                  R"("minimumPressDuration":0.45}])"},
        // Scroll view and its clip cell.
        FieldCase{"/children/1/kind", R"("scroll")"},
        FieldCase{"/children/1/contentSize", R"({"width":600,"height":72})"},
        FieldCase{"/children/1/contentOffset", R"({"x":50,"y":0})"},
        FieldCase{"/children/1/clipsToBounds", "true"},
        FieldCase{"/children/1/children/0/title", R"("Hello")"},
        FieldCase{"/children/1/children/0/image", R"({"width":28,"height":14})"},
        FieldCase{"/children/1/children/0/actions", R"({"touchUpInside":["cellTapped"]})"},
        FieldCase{"/children/1/children/0/enabled", "false"},
        // Hidden bar: present, marked, with its subtree.
        FieldCase{"/children/2/hidden", "true"}, FieldCase{"/children/2/alpha", "0.5"},
        FieldCase{"/children/2/shadow",
                  R"({"opacity":0.3,"radius":4,"offset":{"width":0,"height":2},)"
                  R"("color":"#000000FF"})"},
        FieldCase{"/children/2/children/0/kind", R"("label")"},
        FieldCase{"/children/2/children/0/hidden", "false"},
        FieldCase{"/children/2/children/0/children", "[]"}));

class AbsentFieldTest : public ::testing::TestWithParam<std::string> {};

// Checks that a setting left at its default produces no member at all, not a null or a false. Get
// also gives null when a parent is absent, so a path here only means something if everything
// before its last part exists in Tree.
TEST_P(AbsentFieldTest, DefaultsAreLeftOut) {
  const Tree tree;
  const rapidjson::Document json = parse(ViewTreeEncoder().encode(*tree.root));
  EXPECT_EQ(rapidjson::Pointer(GetParam().c_str()).Get(json), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fields, AbsentFieldTest,
                         ::testing::Values("/backgroundColor", "/alpha", "/tag", "/tintColor",
                                           "/cornerRadius", "/shadow", "/clipsToBounds",
                                           "/children/0/children/0/gestures",
                                           "/children/0/children/0/actions",
                                           // A symbol key has no title and no bitmap.
                                           "/children/0/children/1/title",
                                           "/children/0/children/1/image",
                                           "/children/0/children/1/enabled",
                                           // A bitmap cell has no symbol.
                                           "/children/1/children/0/symbol"));

// The same three semantic colours of Tree as they should be written for one appearance. The light
// row equals the values in the field cases above, which use an encoder built without an
// appearance.
struct AppearanceCase {
  Appearance appearance;
  std::string textColor;
  std::string keyBackground;
  std::string keyTint;
};

class EncoderAppearanceTest : public ::testing::TestWithParam<AppearanceCase> {};

TEST_P(EncoderAppearanceTest, ColoursResolveForTheAppearance) {
  const Tree tree;
  const rapidjson::Document json = parse(ViewTreeEncoder(GetParam().appearance).encode(*tree.root));
  // GetString gives a C string, and comparing it with the std::string on the other side compares
  // the characters. With two C strings EXPECT_EQ would compare addresses instead.
  EXPECT_EQ(rapidjson::Pointer("/children/0/children/0/textColor").Get(json)->GetString(),
            GetParam().textColor);
  EXPECT_EQ(rapidjson::Pointer("/children/0/children/1/backgroundColor").Get(json)->GetString(),
            GetParam().keyBackground);
  EXPECT_EQ(rapidjson::Pointer("/children/0/children/1/tintColor").Get(json)->GetString(),
            GetParam().keyTint);
}

INSTANTIATE_TEST_SUITE_P(
    Appearances, EncoderAppearanceTest,
    ::testing::Values(AppearanceCase{Appearance::light, "#3C3C434D", "#F2F2F7FF", "#000000FF"},
                      AppearanceCase{Appearance::dark, "#EBEBF54D", "#1C1C1EFF", "#FFFFFFFF"}));

TEST(ViewTreeEncoderTest, PlainViewIsSmall) {
  // The origin of 1.5, 2 does not reach the output: as the root, the view reports its bounds,
  // which start at 0, 0. The raw text is compared here, so this also fixes the field order and the
  // absence of spaces.
  const View view(Rect(1.5, 2, 30, 40.25));
  // Not in a shared_ptr: the encoder only reads.
  EXPECT_EQ(ViewTreeEncoder().encode(view),
            R"({"kind":"view","frame":{"x":0,"y":0,"width":30,"height":40.25},)"
            R"("hidden":false,"children":[]})");
}

// JSON has no way to write NaN or infinity. Only the affected numbers turn into null; the width
// and height beside them are still written, and the text as a whole still parses.
TEST(ViewTreeEncoderTest, NumbersThatAreNotFiniteBecomeNull) {
  const auto root = std::make_shared<View>(Rect(0, 0, 10, 10));
  root->addSubview(std::make_shared<View>(Rect(std::numeric_limits<double>::quiet_NaN(),
                                               std::numeric_limits<double>::infinity(), 1, 1)));
  const rapidjson::Document json = parse(ViewTreeEncoder().encode(*root));
  EXPECT_EQ(compact(json["children"][0]["frame"]), R"({"x":null,"y":null,"width":1,"height":1})");
}

TEST(ViewTreeEncoderTest, EveryFiniteNumberIsWritten) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  struct Case {
    double value;
    double written;
  };
  // Finite numbers are expected to be rounded to six decimals, and the cases sit where that is
  // delicate. Scaling 1e303 by a million overflows a double, whereas 1.7e302 becomes 1.7e308 and
  // just fits. For 4503599627.370497 the scaled value lies just above 2^52, where doubles have no
  // fraction left to round. The smallest double, 5e-324, rounds to 0.
  const Case cases[] = {
      {1e303, 1e303},
      {-1e303, -1e303},
      {kLargest, kLargest},
      {-kLargest, -kLargest},
      {1.7e302, 1.7e302},
      {4503599627.370497, 4503599627.370497},  // past the rounding, written as it is
      {123456.12345678, 123456.123457},
      {1e15, 1e15},
      {5e-324, 0},
  };
  for (const auto& c : cases) {
    const auto root = std::make_shared<View>(Rect(0, 0, 10, 10));
    // The value goes on a child because the root's own origin would be replaced by that of its
    // bounds. The root stays at 0, so converting the child's x leaves the number unchanged.
    const auto child = std::make_shared<View>(Rect(c.value, 0, c.value, 1));
    child->setCornerRadius(c.value);
    root->addSubview(child);
    ViewTreeEncoder encoder;
    encoder.setExtraFields(
        [&](const View&, ViewTreeEncoder::Fields& fields) { fields.setNumber("extra", c.value); });
    const std::string text = encoder.encode(*root);
    rapidjson::Document json;
    json.Parse(text.c_str());
    ASSERT_FALSE(json.HasParseError()) << c.value << ": " << text;
    const rapidjson::Value& view = json["children"][0];
    // Four routes to the same number: a converted coordinate, a size, a view's own field and a
    // field added by the callback. The corner radius must be present even for 5e-324, which is not
    // the default although it is written as 0.
    for (const rapidjson::Value* number :
         {&view["frame"]["x"], &view["frame"]["width"], &view["cornerRadius"], &view["extra"]}) {
      ASSERT_TRUE(number->IsNumber()) << c.value << ": " << text;
      EXPECT_DOUBLE_EQ(number->GetDouble(), c.written) << c.value;
    }
  }
}

TEST(ViewTreeEncoderTest, TextThatIsNotUTF8IsWrittenWithReplacementCharacters) {
  const auto root = std::make_shared<View>(Rect(0, 0, 10, 10));
  const auto label = std::make_shared<Label>();
  // The literal is split because b is a hex digit: in one piece, \xFFb would be read as a single
  // escape. The byte FF never occurs in UTF-8, so it alone is replaced and both letters stay.
  label->setText(std::string("a\xFF") + "b");
  root->addSubview(label);
  ViewTreeEncoder encoder;
  // C3 starts a two-byte sequence, but the bracket after it cannot continue one. The replacement
  // must take only the first byte and keep the bracket.
  encoder.setExtraFields(
      [](const View&, ViewTreeEncoder::Fields& fields) { fields.setString("note", "\xC3("); });
  const std::string text = encoder.encode(*root);
  rapidjson::Document json;
  // Without this flag rapidjson passes broken bytes through unnoticed, and the parse would succeed
  // even if the encoder had replaced nothing.
  json.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str());
  ASSERT_FALSE(json.HasParseError()) << text;
  EXPECT_STREQ(json["children"][0]["text"].GetString(), "a\uFFFDb");
  EXPECT_STREQ(json["children"][0]["note"].GetString(), "\uFFFD(");
}

// As doubles, 0.1 + 0.2 is 0.30000000000000004. Rounding the converted coordinate is what brings
// it back to 0.3 in the text.
TEST(ViewTreeEncoderTest, SumsOfFractionsPrintAsWritten) {
  const auto root = std::make_shared<View>(Rect(0, 0, 10, 10));
  const auto outer = std::make_shared<View>(Rect(0.1, 0, 1, 1));
  root->addSubview(outer);
  outer->addSubview(std::make_shared<View>(Rect(0.2, 0, 1, 1)));
  const rapidjson::Document json = parse(ViewTreeEncoder().encode(*root));
  EXPECT_EQ(compact(json["children"][0]["children"][0]["frame"]["x"]), "0.3");
}

TEST(ViewTreeEncoderTest, ExtraFieldsAddToAndReplaceTheEncodersOwn) {
  const Tree tree;
  ViewTreeEncoder encoder;
  std::vector<const View*> seen;
  // The callback runs once for each view and can both add fields and overwrite the encoder's own,
  // as it does with the scroll view's kind. The order of the recorded addresses is compared at the
  // end: a parent first, then its subviews from first to last.
  encoder.setExtraFields([&](const View& view, ViewTreeEncoder::Fields& fields) {
    seen.push_back(&view);
    if (view.tag() == 7) {
      fields.setString("role", "delete");
      fields.setInteger("row", 3);
      fields.setNumber("weight", 1.5);
      fields.setBool("repeats", true);
    }
    if (view.kind() == "scroll") fields.setString("kind", "strip");
  });
  const rapidjson::Document json = parse(encoder.encode(*tree.root));

  const rapidjson::Value& key = *rapidjson::Pointer("/children/0/children/1").Get(json);
  EXPECT_STREQ(key["role"].GetString(), "delete");
  EXPECT_EQ(key["row"].GetInt64(), 3);
  EXPECT_DOUBLE_EQ(key["weight"].GetDouble(), 1.5);
  EXPECT_TRUE(key["repeats"].GetBool());

  const rapidjson::Value& scroll = json["children"][1];
  int kinds = 0;
  // rapidjson keeps duplicate members, and looking one up by name returns the first match.
  // Counting the names is therefore the way to see a second kind.
  for (const auto& member : scroll.GetObject()) {
    if (std::string(member.name.GetString()) == "kind") ++kinds;
  }
  EXPECT_EQ(kinds, 1) << "a replaced field must not appear twice";
  EXPECT_STREQ(scroll["kind"].GetString(), "strip");

  // Every view, hidden ones and their subviews included, in tree order.
  const std::vector<const View*> expected{tree.root.get(), tree.stack.get(),   tree.label.get(),
                                          tree.key.get(),  tree.scroll.get(),  tree.cell.get(),
                                          tree.bar.get(),  tree.barLabel.get()};
  EXPECT_EQ(seen, expected);
}

// The value that goes onto the channel is the text read back: same fields, same numbers (written
// however large, small or broken), same replacement of stray bytes.
TEST(ViewTreeEncoderTest, TreeValueIsTheTextReadBack) {
  const double numbers[] = {0,
                            0.45,
                            1.0 / 3,
                            5e-5,
                            -5e-5,
                            1e15,
                            2e15,
                            1e303,
                            -1e303,
                            5e-324,
                            123456.12345678,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (const double number : numbers) {
    SCOPED_TRACE(number);
    Tree tree;
    tree.key->setCornerRadius(number);
    tree.label->setText(
        "a\xFF"
        "b");
    ViewTreeEncoder encoder(Appearance::dark);
    // Called for every view, so the difficult number and the broken text appear at each level of
    // the tree, not just on the key and the label.
    encoder.setExtraFields([&](const View&, ViewTreeEncoder::Fields& fields) {
      fields.setNumber("extra", number);
      fields.setString("note", "\xC3(");
    });
    const nlohmann::json value = encoder.tree(*tree.root);
    const nlohmann::json text = nlohmann::json::parse(encoder.encode(*tree.root));
    // Both checks are needed. Equality treats 5 and 5.0 as the same number, which dump() tells
    // apart; dump() writes NaN as null, which equality tells apart from a real null. dump() also
    // throws on invalid UTF-8, so stray bytes must already have been replaced in the value.
    EXPECT_EQ(value, text);
    EXPECT_EQ(value.dump(), text.dump());
  }
}

// A kind of view (and of recogniser) that the encoder has never heard of.
class Meter : public View {
 public:
  std::string_view kind() const override { return "meter"; }
  // The base call comes first so that the common fields are kept and the new ones follow them.
  // Appending twice under the name zones extends one array, giving [{"name":"red"},{"from":80}],
  // and the colour is resolved by the writer for the encoder's appearance.
  void writeFields(ViewTreeWriter& fields) const override {
    View::writeFields(fields);
    fields.setNumber("level", 0.25);
    fields.setColor("needle", Color::label());
    fields.setStrings("marks", {"low", "high"});
    fields.appendObject("zones", [](ViewTreeWriter& zone) { zone.setString("name", "red"); });
    fields.appendObject("zones", [](ViewTreeWriter& zone) { zone.setInteger("from", 80); });
  }
};

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::string_view kind() const override { return "swipe"; }
  // Works as in Meter: the base writes the common part, including the action, and direction is
  // added after it.
  void writeFields(ViewTreeWriter& fields) const override {
    GestureRecognizer::writeFields(fields);
    fields.setString("direction", "left");
  }
  // The touch handlers stay empty because the recogniser is only encoded here and is never sent a
  // touch.
  void touchBegan(const Touch&) override {}
  void touchMoved(const Touch&) override {}
  void touchEnded(const Touch&) override {}
  void touchCancelled(const Touch&) override {}
};

// An unknown kind needs no change in the encoder: its fields land after hidden and before gestures
// and children. Color::label() comes out white because the encoder is built for the dark
// appearance.
TEST(ViewTreeEncoderTest, ANewKindWritesItsOwnFields) {
  const auto root = std::make_shared<View>(Rect(0, 0, 10, 10));
  const auto meter = std::make_shared<Meter>();
  meter->setFrame(Rect(1, 2, 3, 4));
  meter->addGestureRecognizer(std::make_shared<SwipeGestureRecognizer>("swiped", nullptr));
  root->addSubview(meter);
  // The parsed document is a temporary that lives until the end of the full expression, long
  // enough for compact() to read the child out of it. Keeping a reference to that child for later
  // would leave it dangling.
  EXPECT_EQ(compact(parse(ViewTreeEncoder(Appearance::dark).encode(*root))["children"][0]),
            R"({"kind":"meter","frame":{"x":1,"y":2,"width":3,"height":4},"hidden":false,)"
            R"("level":0.25,"needle":"#FFFFFFFF","marks":["low","high"],)"
            R"("zones":[{"name":"red"},{"from":80}],)"
            R"("gestures":[{"kind":"swipe","action":"swiped","direction":"left"}],"children":[]})");
}

}  // namespace
}  // namespace platform
