#include "patientInfobackTVC.h"

namespace clinical {

patientInfobackTVC::patientInfobackTVC(QWidget *parent) : platform::TableViewCell(parent) {}

} // namespace clinical
