/*
 * Plays out how a character gets and gives parts in a test workshop: taking them from a shelf,
 * paying, opening an unlock station and handing parts over at a bay. Tests of a use place the
 * player on a Key and let frames run, then read the carried stack, the money in SCORE and the
 * state of the Key. The delivery test calls the collision handler itself, with no frame in
 * between. Two plain tests at the end check the fit of the price label and the points of the ring.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bays/pit.h"
#include "core/level.h"
#include "core/score.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"
#include "tests/game/fixture.h"
#include "workers/ee.h"

namespace ww {
namespace {

using testing::Workshop;

// A worker component on an object of its own, outside every room: it marks a character as a
// worker without moving or steering it.
Ee& worker_mark(eng::Scene& s) { return s.create("Worker Mark").add_component<Ee>(); }

// The scene inside w owns what ch and shelf point to, so both can be used only after SetUp and
// while w lives.
struct StackTest : ::testing::Test {
  Workshop w;
  Ch* ch = nullptr;
  Key* shelf = nullptr;

  void SetUp() override {
    w.frames(1);
    ch = GG::_->_Ch.get();
    shelf = LEVEL::_->object().find("Area 0/Room 0/Shelf")->get_component<Key>();
    ASSERT_TRUE(ch && shelf);
  }
  // Stands the player on the shelf for `seconds`.
  void stand(float seconds) {
    GG::_->transform().set_position(shelf->transform().position());
    // Whole frames at 60 to the second, so stand(0.35f) runs 21 of them.
    w.frames(static_cast<int>(seconds * 60));
  }
  // Local heights in the order of _item_S, whose index 0 is the oldest part at the bottom.
  std::vector<float> heights() const {
    std::vector<float> h;
    for (const auto& it : ch->_item_S) h.push_back(it->transform().local_position().y);
    return h;
  }
};

// With a price of 0 and room for three, 24 frames give one part and 36 more the other two. Another
// 21 frames on the full stack trade the oldest part for a new one, so the count stays at 3.
TEST_F(StackTest, StandingAtAFreeShelfFillsTheStackAndThenRefreshesIt) {
  shelf->_cena = 0;
  ch->_max_item = 3;
  stand(0.4f);
  ASSERT_EQ(ch->_item_S.size(), 1u);
  EXPECT_NEAR(heights()[0], 1.11f, 1e-4f);
  EXPECT_NEAR(ch->_item_S[0]->transform().local_position().z, 0.6f, 1e-4f);
  EXPECT_FALSE(ch->_item_S[0]->object().find("Marks/Glow")->active_self());
  EXPECT_EQ(shelf->_ch_Zanyat.get(), ch);
  stand(0.6f);
  ASSERT_EQ(ch->_item_S.size(), 3u);
  EXPECT_THAT(heights(), ::testing::Pointwise(::testing::FloatNear(1e-4f),
                                              std::vector<float>{1.11f, 1.41f, 1.71f}));
  // Refs rather than indexes, because the refresh shifts the stack: the oldest Ref turns false
  // once its part is destroyed, and the second part is then found at index 0, lowered from 1.41 to
  // 1.11.
  const eng::Ref<Item> oldest = ch->_item_S[0];
  const eng::Ref<Item> second = ch->_item_S[1];
  stand(0.35f);
  EXPECT_EQ(ch->_item_S.size(), 3u);
  EXPECT_FALSE(oldest);  // the bottom part went
  EXPECT_EQ(ch->_item_S[0], second);
  EXPECT_NEAR(heights()[0], 1.11f, 1e-4f);
}

// Each display slot shows the part the shelf gives, without the glow of a wanted part.
TEST_F(StackTest, TheShelfDisplaysItsPartOnEverySlot) {
  eng::Object* display = shelf->object().find("Display");
  ASSERT_NE(display, nullptr);
  for (eng::Object* slot : display->children()) {
    ASSERT_EQ(slot->children().size(), 1u) << slot->name();
    eng::Object& part = *slot->child(0);
    ASSERT_NE(part.get_component<Item>(), nullptr);
    EXPECT_EQ(part.get_component<Item>()->_id, 2);
    EXPECT_EQ(part.transform().position(), slot->transform().position());
    // The part's children are told apart by index, so reordering them in the template changes what
    // these two lines check.
    EXPECT_TRUE(part.child(0)->active_self());
    EXPECT_FALSE(part.child(1)->active_self());
  }
  EXPECT_TRUE(ch->_item_S.empty()) << "the display is no stock in hand";
}

// 12 pays for two parts at 5 each and leaves 2. There is room for three, so it is the money that
// stops the third use, and _corut_key at 0 shows that none is running.
TEST_F(StackTest, EachPartIsPaidAndAUseThatCannotBePaidDoesNotStart) {
  ch->_max_item = 3;
  SCORE::_->_many = 12;
  stand(1.5f);
  EXPECT_EQ(ch->_item_S.size(), 2u);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 2);
  EXPECT_EQ(ch->_corut_key, 0);
}

// Eight frames start a use but do not finish it. Even a movement of 0.01 then breaks it off within
// two frames, with no part given and the 12 untouched.
TEST_F(StackTest, MovingCancelsTheUseWithoutPaying) {
  SCORE::_->_many = 12;
  GG::_->transform().set_position(shelf->transform().position());
  w.frames(8);
  EXPECT_EQ(ch->_corut_key, 1);
  ch->_v_Mov = {0, 0, 0.01f};
  w.frames(2);
  EXPECT_EQ(ch->_corut_key, 0);
  EXPECT_TRUE(ch->_item_S.empty());
  EXPECT_FLOAT_EQ(SCORE::_->_many, 12);
}

// A full stack makes the player swap out the oldest part but keeps a worker from starting at all,
// so _ch_Zanyat stays empty. The price is 0 so that money cannot be the reason.
TEST_F(StackTest, AWorkerWithAFullStackLeavesTheShelfAlone) {
  ch->_Ee = &worker_mark(w.scene);
  ch->_max_item = 1;
  shelf->_cena = 0;
  eng::Object& part = eng::scene().instantiate(*shelf->_pref_Item.get(), &ch->object());
  ch->_item_S.push_back(part.get_component<Item>());
  stand(0.6f);
  EXPECT_EQ(ch->_item_S.size(), 1u);
  EXPECT_FALSE(shelf->_ch_Zanyat);
}

// Money equal to the price is enough: 100 - 100 leaves 0. Child 0 of the slot holds the station
// and child 1 what it opens, so a paid use switches one off and the other on.
TEST_F(StackTest, AnUnlockStationOpensWhatItHoldsOnceItIsPaid) {
  eng::Object& slot = *LEVEL::_->object().find("Area 0/Room 0/Slot B");
  Key* station = slot.child(0)->get_component<Key>();
  station->_cena = 100;
  SCORE::_->_many = 100;
  station->object().add_component<eng::BoxCollider>().is_trigger = true;
  GG::_->transform().set_position(station->transform().position());
  w.frames(70);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 0);
  EXPECT_TRUE(station->_b_use);
  EXPECT_FALSE(slot.child(0)->active_self());
  EXPECT_TRUE(slot.child(1)->active_self());
  EXPECT_EQ(eng::prefs().get_string("Level0(Clone)"), "0010000000000000") << "stored at once";
}

// Delivery goes through a bay's wanted parts from the newest carried part down.
TEST_F(StackTest, DeliveryHandsOverMatchingPartsNewestFirst) {
  Pit& bay = *LEVEL::_->object().find("Area 0/Room 0/Slot A/Bay")->get_component<Pit>();
  auto make = [&](const char* tmpl, eng::Object* parent) {
    return eng::scene()
        .instantiate(*eng::scene().find_template(tmpl), parent)
        .get_component<Item>();
  };
  ch->_max_item = 3;
  for (const char* t : {"Part", "Other Part", "Part"})
    ch->_item_S.push_back(make(t, &ch->object()));
  const eng::Ref<Item> oldest = ch->_item_S[0];
  bay._item_S = {make("Part", &bay.object()), make("Other Part", &bay.object())};
  // No carried part has id 7, so this want has to stay open while the other one is met.
  bay._item_S[1]->_id = 7;
  // The touch on the bay, as the physics contact delivers it.
  eng::Collision touch;
  eng::BoxCollider& c = bay.object().add_component<eng::BoxCollider>();
  touch.collider = &c;
  bay._b_car_Move = true;
  ch->on_collision_enter(touch);
  EXPECT_EQ(ch->_item_S.size(), 3u);  // a leaving car takes nothing
  bay._b_car_Move = false;
  ch->on_collision_enter(touch);
  // The stack is 2, 5, 2 from oldest to newest. The newest 2 meets the want for 2, the 5 does not
  // match 7, and the oldest 2 finds no want left, so 2 and 5 stay in hand.
  EXPECT_EQ(bay._fx_id_S, std::vector<int>{2});
  ASSERT_EQ(bay._item_S.size(), 1u);
  EXPECT_EQ(bay._item_S[0]->_id, 7);
  ASSERT_EQ(ch->_item_S.size(), 2u);
  EXPECT_EQ(ch->_item_S[0], oldest);
  EXPECT_EQ(ch->_item_S[1]->_id, 5);
  EXPECT_EQ(ch->_Pit.get(), &bay);
  // A worker hands over only at the bay it was sent to, and then drops what is left.
  Ee& worker = worker_mark(w.scene);
  ch->_Ee = &worker;
  // With a want for 5 added, the next touch has a match to offer and is refused only because
  // _pit_Trg is not set yet.
  bay._item_S.push_back(make("Other Part", &bay.object()));
  ch->on_collision_enter(touch);
  EXPECT_FALSE(ch->_b_Work);
  EXPECT_EQ(ch->_item_S.size(), 2u);
  worker._pit_Trg = &bay;
  ch->on_collision_enter(touch);
  EXPECT_TRUE(ch->_b_Work);
  EXPECT_EQ(bay._fx_id_S, (std::vector<int>{2, 5}));
  EXPECT_TRUE(ch->_item_S.empty()) << "the oldest part matched nothing and was dropped";
}

// The label is read with no frame run, so the fitting has to happen inside instantiate. At a scale
// of 1 the limit is 0.5 * 2.6 = 1.3: a text measuring 3.25 needs size 0.4, while one of 2.6 or
// less keeps 0.5.
TEST(PriceLabel, ALongPriceShrinksToStayWithinItsWidthAndAShortOneKeepsItsSize) {
  Workshop w;
  w.frames(1);
  for (const float price : {5.0f, 150.0f, 1498.5f, 1234567.0f}) {
    eng::Object& shelf = w.scene.create_template("Priced");
    shelf.add_component<Key>()._cena = price;
    eng::TextMesh& authored = w.scene.create("Label", &shelf).add_component<eng::TextMesh>();
    authored.size = 0.5f;
    const eng::Object& copy = w.scene.instantiate(shelf);
    const eng::TextMesh* label = copy.find("Label")->get_component<eng::TextMesh>();
    const float widths = eng::default_font()->measure(label->text).x;
    const float world_width = widths * label->size * label->transform().lossy_scale().x;
    EXPECT_LE(world_width, 0.5f * 2.6f + 1e-4f) << label->text;
    EXPECT_GE(label->size, 0.25f) << label->text << " still reads";
    if (widths <= 2.6f) {
      EXPECT_FLOAT_EQ(label->size, 0.5f) << label->text;
    }
  }
}

// The 37 points make 36 steps, 10 degrees each when the ring is full, so point 9 stands at 90
// degrees and point 36 is back at the top. At 0 the steps shrink to nothing.
TEST(Ring, DrawsAnArcThatClosesAtOne) {
  Workshop w;
  Info& ring = *GG::_->_Ch->_Info;
  ring.fn_Buy(0);
  const eng::LineRenderer& line = *ring._Line;
  ASSERT_EQ(line.points.size(), 37u);
  EXPECT_NEAR(line.points[36].y, 0.5f, 1e-5f);  // all at the top
  ring.fn_Buy(1);
  EXPECT_NEAR(line.points[9].x, 0.5f, 1e-5f);   // a quarter turn clockwise: to the right
  EXPECT_NEAR(line.points[36].y, 0.5f, 1e-5f);  // closed
  EXPECT_EQ(price_text(150), "150");
  EXPECT_EQ(price_text(0), "");
  EXPECT_EQ(price_text(2.5f), "2.5");
}

}  // namespace
}  // namespace ww
