#pragma once

// The type of a field of the in-memory table. In a header of its own so that the display formats
// can name it without the table.
enum TFieldType
{
    ftUnknown,
    ftString,
    ftMemo,
    ftWideString,
    ftWideMemo,
    ftSmallint,
    ftInteger,
    ftWord,
    ftLargeint,
    ftShortint,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftFMTBcd,
    ftExtended,
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp,
    ftBlob,
    ftVariant
};

// Type groups shared by the table, the helpers and the widgets.
bool IsStringType(TFieldType aTipo);
bool IsIntegerType(TFieldType aTipo);
bool IsFloatType(TFieldType aTipo);
bool IsDateTimeType(TFieldType aTipo); // date, time, date-time, time stamp
bool IsBlobType(TFieldType aTipo); // blob, memo, wide memo
