// OpenNI2's driver entry points around a VKR driver, as ONI_EXPORT_DRIVER
// makes them, but answering an error for a null device or stream instead of
// calling through it: OpenNI2 may pass a null device once it has closed one.
// Each plug-in defines CreateVkrDriver.
#include "driver/CheckedDriverEntry.h"

using oni::driver::DeviceBase;
using oni::driver::StreamBase;

namespace {

// Set by oniDriverCreate and cleared by oniDriverDestroy. The entry points for the driver itself
// test it for null, while those for a device or stream test only the pointer they are given. No
// lock guards it here, so creating and destroying must not overlap with other calls.
oni::driver::DriverBase* gDriver = nullptr;

}  // namespace

// An earlier driver is not deleted here, so a second create must come after oniDriverDestroy. If
// CreateVkrDriver returns null, the other entry points answer as they do before any create.
ONI_C_API_EXPORT void oniDriverCreate(OniDriverServices* driverServices) { gDriver = CreateVkrDriver(driverServices); }

ONI_C_API_EXPORT void oniDriverDestroy()
{
    // A second destroy, or one without a driver, ends here and does nothing.
    if (gDriver == nullptr) return;
    // The driver is shut down while it is still a whole object; VkrDriver drops its devices and
    // the client library in this call.
    gDriver->shutdown();
    delete gDriver;
    // Without this, a late call such as oniDriverDeviceClose would pass its null test and reach
    // the deleted driver.
    gDriver = nullptr;
}

ONI_C_API_EXPORT OniStatus oniDriverInitialize(oni::driver::DeviceConnectedCallback connected,
                                               oni::driver::DeviceDisconnectedCallback disconnected,
                                               oni::driver::DeviceStateChangedCallback stateChanged, void* cookie)
{
    // The callbacks and the cookie go on unchanged; without a driver none of them is kept or
    // called.
    return gDriver == nullptr ? ONI_STATUS_ERROR : gDriver->initialize(connected, disconnected, stateChanged, cookie);
}

ONI_C_API_EXPORT OniStatus oniDriverTryDevice(const char* uri)
{
    return gDriver == nullptr ? ONI_STATUS_ERROR : gDriver->tryDevice(uri);
}

ONI_C_API_EXPORT DeviceBase* oniDriverDeviceOpen(const char* uri, const char* mode)
{
    // There is no status to return, so null stands both for a missing driver and for an open that
    // failed in the driver.
    return gDriver == nullptr ? nullptr : gDriver->deviceOpen(uri, mode);
}

ONI_C_API_EXPORT void oniDriverDeviceClose(DeviceBase* device)
{
    // The driver owns its devices, so closing goes through gDriver and not through the device. A
    // null device must stop here: VkrDriver::deviceClose compares pointers, and null would equal
    // the entry of a listed board that is not open.
    if (gDriver != nullptr && device != nullptr) gDriver->deviceClose(device);
}

ONI_C_API_EXPORT OniStatus oniDriverDeviceGetSensorInfoList(DeviceBase* device, OniSensorInfo** infos, int* count)
{
    // For a null device neither infos nor count is written, so the caller has to look at the
    // status before reading them.
    return device == nullptr ? ONI_STATUS_ERROR : device->getSensorInfoList(infos, count);
}

ONI_C_API_EXPORT StreamBase* oniDriverDeviceCreateStream(DeviceBase* device, OniSensorType sensorType)
{
    return device == nullptr ? nullptr : device->createStream(sensorType);
}

ONI_C_API_EXPORT void oniDriverDeviceDestroyStream(DeviceBase* device, StreamBase* stream)
{
    // Only the device is tested; the stream goes on as it came, null included.
    if (device != nullptr) device->destroyStream(stream);
}

ONI_C_API_EXPORT OniStatus oniDriverDeviceSetProperty(DeviceBase* device, int propertyId, const void* data,
                                                      int dataSize)
{
    return device == nullptr ? ONI_STATUS_ERROR : device->setProperty(propertyId, data, dataSize);
}

ONI_C_API_EXPORT OniStatus oniDriverDeviceGetProperty(DeviceBase* device, int propertyId, void* data, int* dataSize)
{
    // On the error answer for a null device, data and dataSize keep whatever the caller had put
    // there.
    return device == nullptr ? ONI_STATUS_ERROR : device->getProperty(propertyId, data, dataSize);
}

ONI_C_API_EXPORT OniBool oniDriverDeviceIsPropertySupported(DeviceBase* device, int propertyId)
{
    // An OniBool has no room for an error, so a null device simply supports nothing.
    return device == nullptr ? FALSE : device->isPropertySupported(propertyId);
}

ONI_C_API_EXPORT void oniDriverDeviceSetPropertyChangedCallback(DeviceBase* device,
                                                                oni::driver::PropertyChangedCallback handler,
                                                                void* cookie)
{
    if (device != nullptr) device->setPropertyChangedCallback(handler, cookie);
}

ONI_C_API_EXPORT void oniDriverDeviceNotifyAllProperties(DeviceBase* device)
{
    if (device != nullptr) device->notifyAllProperties();
}

ONI_C_API_EXPORT OniStatus oniDriverDeviceInvoke(DeviceBase* device, int commandId, void* data, int dataSize)
{
    return device == nullptr ? ONI_STATUS_ERROR : device->invoke(commandId, data, dataSize);
}

ONI_C_API_EXPORT OniBool oniDriverDeviceIsCommandSupported(DeviceBase* device, int commandId)
{
    return device == nullptr ? FALSE : device->isCommandSupported(commandId);
}

ONI_C_API_EXPORT OniStatus oniDriverDeviceTryManualTrigger(DeviceBase* device)
{
    return device == nullptr ? ONI_STATUS_ERROR : device->tryManualTrigger();
}

ONI_C_API_EXPORT OniBool oniDriverDeviceIsImageRegistrationModeSupported(DeviceBase* device,
                                                                         OniImageRegistrationMode mode)
{
    return device == nullptr ? FALSE : device->isImageRegistrationModeSupported(mode);
}

ONI_C_API_EXPORT void oniDriverStreamSetServices(StreamBase* stream, OniStreamServices* services)
{
    // The C interface hands over the plain OniStreamServices struct, while the stream wants the
    // C++ class derived from it. The cast is not checked at run time, so the pointer must come
    // from OpenNI2's own stream services.
    if (stream != nullptr) stream->setServices(static_cast<oni::driver::StreamServices*>(services));
}

ONI_C_API_EXPORT OniStatus oniDriverStreamSetProperty(StreamBase* stream, int propertyId, const void* data,
                                                      int dataSize)
{
    return stream == nullptr ? ONI_STATUS_ERROR : stream->setProperty(propertyId, data, dataSize);
}

ONI_C_API_EXPORT OniStatus oniDriverStreamGetProperty(StreamBase* stream, int propertyId, void* data, int* dataSize)
{
    return stream == nullptr ? ONI_STATUS_ERROR : stream->getProperty(propertyId, data, dataSize);
}

ONI_C_API_EXPORT OniBool oniDriverStreamIsPropertySupported(StreamBase* stream, int propertyId)
{
    return stream == nullptr ? FALSE : stream->isPropertySupported(propertyId);
}

ONI_C_API_EXPORT void oniDriverStreamSetPropertyChangedCallback(StreamBase* stream,
                                                                oni::driver::PropertyChangedCallback handler,
                                                                void* cookie)
{
    if (stream != nullptr) stream->setPropertyChangedCallback(handler, cookie);
}

ONI_C_API_EXPORT void oniDriverStreamNotifyAllProperties(StreamBase* stream)
{
    if (stream != nullptr) stream->notifyAllProperties();
}

ONI_C_API_EXPORT OniStatus oniDriverStreamInvoke(StreamBase* stream, int commandId, void* data, int dataSize)
{
    return stream == nullptr ? ONI_STATUS_ERROR : stream->invoke(commandId, data, dataSize);
}

ONI_C_API_EXPORT OniBool oniDriverStreamIsCommandSupported(StreamBase* stream, int commandId)
{
    return stream == nullptr ? FALSE : stream->isCommandSupported(commandId);
}

ONI_C_API_EXPORT OniStatus oniDriverStreamStart(StreamBase* stream)
{
    // A null stream counts as a failed start, so the caller does not go on to wait for frames.
    return stream == nullptr ? ONI_STATUS_ERROR : stream->start();
}

ONI_C_API_EXPORT void oniDriverStreamStop(StreamBase* stream)
{
    // The test catches null only, not a pointer to a stream already deleted. OpenNI2 can stop a
    // stream after its device was closed, which is why CloseDevice hands back a device that still
    // has its stream instead of destroying it.
    if (stream != nullptr) stream->stop();
}

ONI_C_API_EXPORT int oniDriverStreamGetRequiredFrameSize(StreamBase* stream)
{
    // The result is a size and not a status, so a null stream answers 0.
    return stream == nullptr ? 0 : stream->getRequiredFrameSize();
}

ONI_C_API_EXPORT void oniDriverStreamSetNewFrameCallback(StreamBase* stream, oni::driver::NewFrameCallback handler,
                                                         void* cookie)
{
    if (stream != nullptr) stream->setNewFrameCallback(handler, cookie);
}

ONI_C_API_EXPORT OniStatus oniDriverStreamConvertDepthToColorCoordinates(StreamBase* depthStream,
                                                                         StreamBase* colorStream, int depthX,
                                                                         int depthY, OniDepthPixel depthZ,
                                                                         int* colorX, int* colorY)
{
    // Only the depth stream, on which the call is made, is tested. colorStream is handed on as it
    // came, and colorX and colorY stay unwritten when this returns early.
    if (depthStream == nullptr) return ONI_STATUS_ERROR;
    return depthStream->convertDepthToColorCoordinates(colorStream, depthX, depthY, depthZ, colorX, colorY);
}

ONI_C_API_EXPORT void* oniDriverEnableFrameSync(StreamBase** streams, int streamCount)
{
    // A sync group can span several streams, so the request goes to the driver; the array and its
    // count are passed on unread. Null means that no group was made.
    return gDriver == nullptr ? nullptr : gDriver->enableFrameSync(streams, streamCount);
}

ONI_C_API_EXPORT void oniDriverDisableFrameSync(void* frameSyncGroup)
{
    // The group is the pointer that oniDriverEnableFrameSync returned, and it goes back to the
    // driver without being looked at.
    if (gDriver != nullptr) gDriver->disableFrameSync(frameSyncGroup);
}
