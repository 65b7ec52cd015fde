#pragma once

// What the main window's tests share beyond the fixture layer: the names they
// use of it unqualified.

#include "tests/support/mainwindow.h"
#include "tests/support/pictures/pictures.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <memory>

using testsupport::child;
using testsupport::dbValue;
using testsupport::seedDatabase;
using SeedItem = testsupport::TestItem;
