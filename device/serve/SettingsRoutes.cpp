/*
 * Lists the keyboard's settings as JSON and writes changes to them. Both directions go by the key
 * table of the keyboard, which supplies names, kinds and defaults, and both open the app group's
 * defaults under the device mutex. A write runs in a fixed order: check the whole body, store each
 * entry, tell the open pages, then have the keyboard appear again.
 */
#include "device/serve/SettingsRoutes.h"

#include <string>
#include <variant>

#include "TandrelKeyboard/KeyboardSettingKeys.h"
#include "device/serve/JsonBody.h"
#include "device/serve/RouteAnswers.h"
#include "platform/foundation/UserDefaults.h"
#include "store/AppGroup.h"

namespace device {
namespace {

using nlohmann::json;

json settingValue(const platform::UserDefaults::Value& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  // A stored value of another type is reported as null, unlike a key with nothing stored, which
  // gets no `value` at all.
  return nullptr;
}

JsonBody::Kind settingKind(const keyboard::KeyboardSettingKey& key) {
  switch (key.kind) {
    case keyboard::KeyboardSettingKey::Kind::boolean:
      return JsonBody::Kind::boolean;
    case keyboard::KeyboardSettingKey::Kind::number:
      return JsonBody::Kind::number;
    case keyboard::KeyboardSettingKey::Kind::string:
      break;
  }
  // Strings leave the switch to end up here, and so would a kind added to the enum without a case
  // of its own.
  return JsonBody::Kind::string;
}

json settingFallback(const keyboard::KeyboardSettingKey& key) {
  return std::visit([](const auto& value) { return json(value); }, key.fallback);
}

}  // namespace

void SettingsRoutes::showSettings(HttpResponse& response) {
  json settings = json::array();
  {
    const std::lock_guard lock(deviceMutex_);
    platform::UserDefaults suite(*environment_.fs, environment_.deviceRoot,
                                 store::appGroupIdentifier(), *environment_.clock);
    for (const keyboard::KeyboardSettingKey& key : keyboard::keyboardSettingKeys()) {
      json entry = {{"key", key.name},
                    {"kind", JsonBody::kindName(settingKind(key)).substr(2)},
                    {"default", settingFallback(key)}};
      if (const auto value = suite.objectForKey(key.name)) {
        entry["value"] = settingValue(*value);
        if (std::string note = keyboard::keyboardSettingNote(key, *value); !note.empty()) {
          entry["note"] = std::move(note);
        }
      }
      if (!key.choices.empty()) entry["choices"] = key.choices;
      entry["label"] = key.label;
      entry["help"] = key.help;
      entry["group"] = keyboard::rawValue(key.group);
      if (key.range) {
        entry["minimum"] = key.range->minimum;
        entry["maximum"] = key.range->maximum;
        entry["unit"] = key.range->unit;
      }
      if (key.colour) entry["colour"] = true;
      settings.push_back(std::move(entry));
    }
  }
  answer(response, 200, {{"settings", settings}});
}

void SettingsRoutes::writeSettings(const HttpRequest& request, HttpResponse& response) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // test catches.
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return refuse(response, 400, "the body must be one JSON object");
  }
  // Every entry is checked before any is written, so a refused request changes nothing.
  for (const auto& [name, value] : body.items()) {
    const keyboard::KeyboardSettingKey* key = keyboard::findKeyboardSettingKey(name);
    if (!key) return refuse(response, 400, "'" + name + "' is not a keyboard setting");
    // Null fits any kind, as it asks for the stored value to be removed.
    if (!value.is_null() && !JsonBody::hasKind(value, settingKind(*key))) {
      return refuse(response, 400,
                    "'" + name + "' must be " + std::string(JsonBody::kindName(settingKind(*key))));
    }
  }
  {
    const std::lock_guard lock(deviceMutex_);
    platform::UserDefaults suite(*environment_.fs, environment_.deviceRoot,
                                 store::appGroupIdentifier(), *environment_.clock);
    // The setter is picked by the JSON value's own type, which the loop above has matched to the
    // key's kind. Whole numbers are stored as doubles too.
    for (const auto& [name, value] : body.items()) {
      bool written = false;
      if (value.is_null()) {
        written = suite.removeObjectForKey(name);
      } else if (value.is_boolean()) {
        written = suite.setBool(name, value.get<bool>());
      } else if (value.is_number()) {
        written = suite.setNumber(name, value.get<double>());
      } else {
        written = suite.setString(name, value.get<std::string>());
      }
      // A failure ends the request before the event and the reappearance; entries already written
      // stay.
      if (!written) return refuse(response, 500, "cannot write '" + name + "'");
    }
  }
  // Every page open on the device shows the settings as they now are, not as it last read them.
  json keys = json::array();
  for (const auto& [name, value] : body.items()) keys.push_back(name);
  // Sent once the mutex is released, and with names only, so a page has to ask for the values.
  events_.publish("settings", {{"keys", keys}});
  // The keyboard reads its settings only as it appears; shown again now, it shows the change at
  // once instead of at the person's next visit to the field.
  bool reappeared = false;
  std::string error;
  json written = {{"ok", true}};
  // A failed reappearance still answers 200 with `ok`, because the settings are stored by then;
  // the error goes along beside it.
  if (!keyboard_.reappear(&reappeared, &error)) written["reappearError"] = error;
  written["reappeared"] = reappeared;
  answer(response, 200, written);
}

}  // namespace device
