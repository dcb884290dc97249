#pragma once
// Every shared record and enumeration.
#include "app/models/target.h"
#include "app/models/source.h"
#include "app/models/provenance.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/models/case.h"
#include "app/models/investigation_run.h"
#include "app/models/correlation.h"
#include "app/models/document_evidence.h"
#include "app/models/pivot.h"
