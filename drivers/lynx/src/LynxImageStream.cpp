/*
 * Sets up the image stream and serves its properties. Each table entry carries the object its
 * functions work on: the stream itself for video mode, bit depth and receive mode, and
 * sensorCtrlProperty for gain and exposure. The hooks look an entry up and call it, as the device
 * does for its own properties. The offered video modes are copied from the device at construction
 * and again through FollowDeviceModes after a script has been loaded.
 */
#include "lynx/LynxImageStream.h"

#include <cstring>

#include "LogSources.h"
#include "lynx/LynxDevice.h"
#include "lynx/LynxPixelFormat.h"
#include "lynx/PropertyLookup.h"
#include "lynx/SensorControl.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace {

// Only for entries registered with this. The gain and exposure entries hold a different type and
// must not be read through this cast.
LynxImageStream& StreamOf(void* self)
{
    return *static_cast<LynxImageStream*>(self);
}

// A 4-byte value's pointer and size.
OniStatus CheckInt(const void* data, int size)
{
    // A null pointer is refused without a log entry, a wrong size with one.
    if (data == nullptr) return ONI_STATUS_BAD_PARAMETER;
    if (size != static_cast<int>(sizeof(std::int32_t))) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Unexpected size: %d != %d", size,
                   static_cast<int>(sizeof(std::int32_t)));
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

// Makes one plain function per SensorControl method, chosen at compile time, so that it fits the
// table. The record goes both ways: the caller fills in index and channel, and the method writes
// the value into it.
template <OniStatus (SensorControl::*Operation)(int, int, double*)>
OniStatus GetSensorValue(void* object, void* data, int* size)
{
    const OniStatus checked = LynxPropertySensorCtrl::CheckData(data, size != nullptr ? *size : 0);
    if (checked != ONI_STATUS_OK) return checked;
    auto* param = static_cast<ExposureValueParam*>(data);
    auto& control = static_cast<LynxPropertySensorCtrl*>(object)->Control();
    return (control.*Operation)(static_cast<int>(param->index), static_cast<int>(param->channel), &param->value);
}

// The counterpart for writing: the value is passed along with index and channel, and the caller's
// record is left unchanged.
template <OniStatus (SensorControl::*Operation)(int, int, double)>
OniStatus SetSensorValue(void* object, const void* data, int size)
{
    const OniStatus checked = LynxPropertySensorCtrl::CheckData(data, size);
    if (checked != ONI_STATUS_OK) return checked;
    const auto* param = static_cast<const ExposureValueParam*>(data);
    auto& control = static_cast<LynxPropertySensorCtrl*>(object)->Control();
    return (control.*Operation)(static_cast<int>(param->index), static_cast<int>(param->channel), param->value);
}

}  // namespace

LynxImageStream::LynxImageStream(LynxDevice& device, CUSBModule& usbModule, SensorControl& sensorControl)
    : LynxStream(device), videoModeProperty(*this, device), sensorCtrlProperty(*this, sensorControl),
      usbModule(usbModule)
{
    FillPropertyTable();
    FollowDeviceModes();
    // A failure is only logged and the stream exists all the same; StartCapture switches preview
    // on by itself later.
    if (!device.SetPreviewMode(false)) LogMessage(kImageStreamLog, XN_LOG_ERROR, "Set Preview Mode (FALSE) Error");
}

void LynxImageStream::FollowDeviceModes()
{
    // Reads the device's list as it stands, so the device has to update its modes before this is
    // called.
    videoModeProperty.FollowSupported(m_device.GetVideoModes());
}

LynxImageStream::~LynxImageStream()
{
    // Stopped here and not left to the base class, because by then the grabber, the event and the
    // properties that the capture thread uses would already be destroyed.
    StopStream();
}

void LynxImageStream::FillPropertyTable()
{
    properties.Set(ONI_STREAM_PROPERTY_VIDEO_MODE, this, &GetVideoMode, &SetVideoMode);
    // The templates cast the stored pointer straight to LynxPropertySensorCtrl, so these entries
    // need this address; passing the stream would compile but read the wrong object.
    void* sensor = &sensorCtrlProperty;
    properties.Set(STREAM_PROPERTY_GAIN, sensor, &GetSensorValue<&SensorControl::GetGain>,
                   &SetSensorValue<&SensorControl::SetGain>);
    properties.Set(STREAM_PROPERTY_GAIN_MIN, sensor, &GetSensorValue<&SensorControl::GetGainMin>, nullptr);
    properties.Set(STREAM_PROPERTY_GAIN_MAX, sensor, &GetSensorValue<&SensorControl::GetGainMax>, nullptr);
    properties.Set(STREAM_PROPERTY_EXPOSURE, sensor, &GetSensorValue<&SensorControl::GetExposure>,
                   &SetSensorValue<&SensorControl::SetExposure>);
    properties.Set(STREAM_PROPERTY_EXPOSURE_MIN, sensor, &GetSensorValue<&SensorControl::GetExposureMin>, nullptr);
    properties.Set(STREAM_PROPERTY_EXPOSURE_MAX, sensor, &GetSensorValue<&SensorControl::GetExposureMax>, nullptr);
    properties.Set(STREAM_PROPERTY_SENSOR_BIT_DEPTH, this, &GetBitDepth, nullptr);
    properties.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, this, &GetReceiveFrameMode, &SetReceiveFrameMode);
}

OniStatus LynxImageStream::GetPropertyHook(int propertyId, void* data, int* dataSize)
{
    const Property_Func_t* entry = FindPropertyEntry(properties, propertyId, true, kImageStreamLog, nullptr);
    return entry != nullptr ? entry->getter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

OniStatus LynxImageStream::SetPropertyHook(int propertyId, const void* data, int dataSize)
{
    const Property_Func_t* entry = FindPropertyEntry(properties, propertyId, false, kImageStreamLog, nullptr);
    return entry != nullptr ? entry->setter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

bool LynxImageStream::IsPropertySupportedHook(int propertyId)
{
    return properties.Find(propertyId) != nullptr;
}

OniStatus LynxImageStream::GetVideoMode(void* self, void* data, int* size)
{
    return StreamOf(self).videoModeProperty.Get(data, size);
}

OniStatus LynxImageStream::SetVideoMode(void* self, const void* data, int size)
{
    return StreamOf(self).videoModeProperty.Set(data, size);
}

OniStatus LynxImageStream::GetBitDepth(void* self, void* data, int* size)
{
    LynxImageStream& stream = StreamOf(self);
    // A missing size pointer becomes size 0, which CheckInt refuses like any other wrong size.
    const OniStatus checked = CheckInt(data, size != nullptr ? *size : 0);
    if (checked != ONI_STATUS_OK) return checked;
    std::int32_t bits = 0;
    if (!stream.m_device.GetSensorBitDepth(&bits)) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "GetSensorBitDepth() faill");
        return ONI_STATUS_ERROR;
    }
    // The joined format carries two samples a pixel.
    if (stream.videoModeProperty.Current().pixelFormat == kLynxPixelFormatJoined && (bits == 10 || bits == 12)) {
        // 10 bits are reported as 20 and 12 as 24. Depths of 20 and 24 pass unchanged, as does
        // every depth in the other formats.
        bits *= 2;
    }
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(data, &bits, sizeof bits);
    return ONI_STATUS_OK;
}

OniStatus LynxImageStream::GetReceiveFrameMode(void* self, void* data, int* size)
{
    const OniStatus checked = CheckInt(data, size != nullptr ? *size : 0);
    if (checked != ONI_STATUS_OK) return checked;
    std::memcpy(data, &StreamOf(self).receiveFrameMode, sizeof(std::int32_t));
    return ONI_STATUS_OK;
}

OniStatus LynxImageStream::SetReceiveFrameMode(void* self, const void* data, int size)
{
    LynxImageStream& stream = StreamOf(self);
    const OniStatus checked = CheckInt(data, size);
    if (checked != ONI_STATUS_OK) return checked;
    std::int32_t mode = 0;
    std::memcpy(&mode, data, sizeof mode);
    // Only 1 and 3 are accepted; the stored mode stays as it was for anything else.
    if (mode != 1 && mode != 3) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Not supported frame mode: %d", mode);
        return ONI_STATUS_NOT_SUPPORTED;
    }
    // The grabber receives the mode when StartCapture creates it, so a change during capture would
    // not reach it.
    if (stream.m_captureRunning) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Couldn't set receive frame mode during capture");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    stream.receiveFrameMode = mode;
    return ONI_STATUS_OK;
}
