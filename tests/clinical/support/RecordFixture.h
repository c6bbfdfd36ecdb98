#pragma once

// The record screens against a real store: one stored appointment, read back as the day board
// reads it, and a root screen to present from.

#include "AppFixture.h"

#include "model/FirebaseAppointmentObject.h"
#include "platform/ViewController.h"

class RecordFixture : public AppFixture
{
protected:
    void SetUp() override;

    // Stores `data` as appointments/`id` and returns the record read from it.
    model::AppointmentPtr storeAppointment(const QString &id, const cloud::Data &data);
    // A plain appointment of Asha Rao at 9:00.
    static cloud::Data appointment();
    // Presents the scene with `record` handed over and returns it once loaded.
    platform::ViewController *open(const QString &scene, const model::AppointmentPtr &record);
    // A small picture file beside the store.
    QString picture(const QString &name, const QColor &colour = Qt::red);

    platform::ViewController *root = nullptr;
};
