#!/usr/bin/env python3
"""Loads a workbook with openpyxl and prints what the export tests check, as JSON:
sheet names, cell values with their types, pivot tables and charts.

usage: xlsx_inspect.py WORKBOOK [MAX_ROWS]
"""
import datetime
import json
import sys
import warnings

import openpyxl


def cell(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return ["b", value]
    if isinstance(value, (int, float)):
        return ["n", value]
    if isinstance(value, datetime.datetime):
        return ["d", value.date().isoformat()] if value.time() == datetime.time(0) else ["dt", value.isoformat()]
    if isinstance(value, datetime.time):
        return ["t", value.isoformat()]
    return ["s", str(value)]


def pivot(p):
    cache = p.cache
    fields = []
    for i, f in enumerate(p.pivotFields):
        items = [{"x": it.x, "h": bool(it.h), "t": it.t} for it in (f.items or [])]
        fields.append({"axis": f.axis, "dataField": bool(f.dataField),
                       "multipleItemSelectionAllowed": bool(f.multipleItemSelectionAllowed), "items": items})
    shared = []
    for cf in cache.cacheFields:
        si = cf.sharedItems
        values = []
        if si is not None and si._fields:
            for v in si._fields:
                values.append(None if type(v).__name__ == "Missing" else getattr(v, "v", None))
        shared.append({"name": cf.name, "items": values,
                       "containsBlank": bool(si.containsBlank) if si is not None else False,
                       "containsNumber": bool(si.containsNumber) if si is not None else False,
                       "containsInteger": bool(si.containsInteger) if si is not None else False,
                       "containsDate": bool(si.containsDate) if si is not None else False})
    return {
        "name": p.name,
        "dataCaption": p.dataCaption,
        "location": p.location.ref,
        "rowFields": [f.x for f in p.rowFields],
        "colFields": [f.x for f in p.colFields],
        "pageFields": [f.fld for f in p.pageFields],
        "dataFields": [{"name": d.name, "fld": d.fld, "subtotal": d.subtotal} for d in p.dataFields],
        "pivotFields": fields,
        "refreshOnLoad": bool(cache.refreshOnLoad),
        "recordCount": cache.recordCount,
        "records": len(cache.records.r) if cache.records is not None else None,
        "sourceRef": cache.cacheSource.worksheetSource.ref,
        "sourceSheet": cache.cacheSource.worksheetSource.sheet,
        "cacheFields": shared,
    }


def chart(c):
    a = c.anchor
    out = {"type": type(c).__name__, "anchor": type(a).__name__,
           "pivotSource": c.pivotSource.name if c.pivotSource is not None else None,
           "series": len(c.series)}
    if hasattr(a, "_from"):
        out.update({"fromCol": a._from.col, "fromRow": a._from.row, "fromColOff": a._from.colOff,
                    "fromRowOff": a._from.rowOff, "editAs": getattr(a, "editAs", None)})
    if getattr(a, "to", None) is not None:
        out.update({"toCol": a.to.col, "toRow": a.to.row, "toColOff": a.to.colOff, "toRowOff": a.to.rowOff})
    return out


def main():
    path = sys.argv[1]
    max_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wb = openpyxl.load_workbook(path)
    result = {"sheets": wb.sheetnames, "warnings": [str(w.message) for w in caught],
              "cells": {}, "rows": {}, "pivots": {}, "charts": {}}
    for ws in wb.worksheets:
        result["rows"][ws.title] = ws.max_row
        result["cells"][ws.title] = [[cell(v) for v in row]
                                     for row in ws.iter_rows(max_row=min(max_rows, ws.max_row), values_only=True)]
        result["pivots"][ws.title] = [pivot(p) for p in ws._pivots]
        result["charts"][ws.title] = [chart(c) for c in ws._charts]
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
