/*
 * Supplies the fixed texts that the exception classes report through What().
 */
#include "dw_exception.h"

DwException::DwException() : what_("Unspecified error") {}

DwException::~DwException() {}

DwBoundsException::DwBoundsException() : DwException("Bounds error") {}
