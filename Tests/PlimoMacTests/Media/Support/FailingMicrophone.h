#pragma once

// A microphone that does not open, for the recorders' failure paths: the
// GStreamer element "plimofailingmic", registered in the test process by
// registerFailingMicrophone(), fails its start with the error a real device
// gives. Its `refusal` property picks which:
//   "none" (the default)  the device cannot be opened for reading
//   "authorisation"       access is not authorised (the desktop refused it)
//   "sound-server"        the sound server refuses the client, as PulseAudio
//                         says it: "Failed to connect: Access denied"

#include "PlimoMac/Services/Media/GstMedia.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <cstring>
#include <mutex>
#include <string>

namespace plimo::test {

namespace failing_microphone {

struct Element {
  GstBaseSrc parent;
  char* refusal;
};
struct ElementClass {
  GstBaseSrcClass parent;
};

enum { kRefusalProperty = 1 };

inline void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = reinterpret_cast<Element*>(object);
  if (id != kRefusalProperty) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  g_free(self->refusal);
  self->refusal = g_value_dup_string(value);
}

inline void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  auto* self = reinterpret_cast<Element*>(object);
  if (id != kRefusalProperty) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  g_value_set_string(value, self->refusal);
}

inline void finalize(GObject* object) {
  g_free(reinterpret_cast<Element*>(object)->refusal);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

inline gboolean start(GstBaseSrc* source) {
  const std::string refusal = reinterpret_cast<Element*>(source)->refusal ? reinterpret_cast<Element*>(source)->refusal : "";
  gint code = GST_RESOURCE_ERROR_OPEN_READ;
  const char* text = "Could not open audio device for recording.";
  if (refusal == "authorisation") {
    code = GST_RESOURCE_ERROR_NOT_AUTHORIZED;
    text = "Not authorized to access the microphone.";
  } else if (refusal == "sound-server") {
    code = GST_RESOURCE_ERROR_FAILED;
    text = "Failed to connect: Access denied";
  }
  gst_element_message_full(GST_ELEMENT(source), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, code, g_strdup(text), nullptr,
                           __FILE__, "start", __LINE__);
  return FALSE;
}

inline void classInit(gpointer klass, gpointer) {
  auto* objects = G_OBJECT_CLASS(klass);
  objects->set_property = &setProperty;
  objects->get_property = &getProperty;
  objects->finalize = &finalize;
  g_object_class_install_property(
      objects, kRefusalProperty,
      g_param_spec_string("refusal", "Refusal", "none, authorisation or sound-server", "none",
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  static GstStaticPadTemplate source =
      GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));
  auto* elements = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(elements, &source);
  gst_element_class_set_static_metadata(elements, "Failing microphone", "Source/Audio",
                                        "A microphone that does not open", "Plimo tests");
  GST_BASE_SRC_CLASS(klass)->start = &start;
}

inline void instanceInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<Element*>(instance);
  self->refusal = g_strdup("none");
  gst_base_src_set_live(GST_BASE_SRC(instance), TRUE);
}

}  // namespace failing_microphone

// Registers "plimofailingmic" once per process; false without GStreamer.
inline bool registerFailingMicrophone() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    if (!gstmedia::ensureInit()) return;
    using namespace failing_microphone;
    const GType type = g_type_register_static_simple(GST_TYPE_BASE_SRC, "PlimoFailingMicrophone", sizeof(ElementClass),
                                                     &classInit, sizeof(Element), &instanceInit, GTypeFlags{});
    registered = gst_element_register(nullptr, "plimofailingmic", GST_RANK_NONE, type);
  });
  return registered;
}

}  // namespace plimo::test
