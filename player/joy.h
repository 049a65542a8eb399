#pragma once

#include <array>
#include <vector>

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/ui/ui.h"

namespace ww {

// The screen pointer as per-slot state: slot 0 takes every pointer, slot 1 those on the left
// half of the screen, slot 2 those on the right. Displacements are in screen widths.
struct JOY : eng::Component {
  enum en_But { Fire_1 = 0, Fire_2 = 1, WalkToggle = 2, Use = 3, DiveRoll = 4, Jump = 5 };
  template <class T>
  using Slots = std::array<T, 9>;

  static inline eng::Ref<JOY> _;
  static inline Slots<bool> _b_Lost{}, _b_Began{}, _b_Touch{}, _b_Move{}, _b_Ended{};
  static inline Slots<eng::Vec3> _v_Start{}, _v_Lost{}, _v_Speed{}, _v_Norm{}, _v_Real{},
      _v_Delta{}, _v_End{};
  static inline Slots<float> _f_Time{};
  static inline Slots<int> _i_Azim{};

  eng::Ref<eng::HitTester> m_Raycaster;
  eng::PointerEvent m_Pointer;
  std::vector<eng::Vec3> _v_3d_Norm = std::vector<eng::Vec3>(9);
  std::vector<eng::Vec3> _v_3d_End = std::vector<eng::Vec3>(9);
  std::vector<eng::Vec3> _v_3d_Real = std::vector<eng::Vec3>(9);
  std::vector<eng::Vec3> _v_3d_Delt = std::vector<eng::Vec3>(9);
  int _Enum = Fire_1;
  std::vector<int> _b_But = std::vector<int>(5);  // held direction buttons: up, down, right, left
  std::vector<eng::UiHit> _ui_raycast;

  void fields(eng::Fields& f) override;
  void awake() override;
  void late_update() override;

  void fn_But_Dw(int _i);
  void fn_But_Up(int _i);
  void fn_Reset();
  void Josic_Mathf(int _i, bool _b_begin, bool _b_touch, bool _b_ended, eng::Vec3 _vvv);
  void fn_Normal(int _i, eng::Vec3 _vvv, bool _b_begin, bool _b_touch, bool _b_ended);

  // Clears the class-wide slots (a new run; tests).
  static void reset_slots();

 private:
  bool press_on_ui_ = false;  // the held primary press went down over the interface
};

// The stick widget under the finger.
struct JOY_Ui : eng::Component {
  static inline eng::Ref<JOY_Ui> _;
  eng::Ref<eng::Object> _ui_Joy;
  bool _b_enable = true;

  void fields(eng::Fields& f) override { f("_ui_Joy", _ui_Joy)("_b_enable", _b_enable); }
  void awake() override;
  void late_update() override;
};

}  // namespace ww
