#pragma once

namespace platform {

// The taptic engine's impact styles, with the system's raw values.
enum class ImpactFeedbackStyle { light = 0, medium = 1, heavy = 2, soft = 3, rigid = 4 };

// Whoever plays haptics for this process: the device host, or a test recording them.
class HapticObserver {
 public:
  virtual ~HapticObserver() = default;
  virtual void prepared(ImpactFeedbackStyle style) = 0;
  virtual void impactOccurred(ImpactFeedbackStyle style) = 0;
};

// Plays an impact of one style. `prepare` warms the engine up so the next impact comes without
// delay. With no observer installed both do nothing.
class ImpactFeedbackGenerator {
 public:
  explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style = ImpactFeedbackStyle::medium)
      : style_(style) {}

  ImpactFeedbackStyle style() const { return style_; }
  void prepare();
  void impactOccurred();

  // The observer for the whole process, or none. The caller keeps it alive while installed. Main
  // thread only, like the generators.
  static void setObserver(HapticObserver* observer);
  static HapticObserver* observer();

 private:
  ImpactFeedbackStyle style_;
};

}  // namespace platform
