"""Small statistics over lists of figures; None stands for "not measured"."""


def median(values):
    v = sorted(x for x in values if x is not None)
    if not v:
        return None
    return v[(len(v) - 1) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def worst(values):
    v = [x for x in values if x is not None]
    return max(v) if v else None


def fmt(value, digits=1, unit=""):
    if value is None:
        return "–"
    return f"{value:.{digits}f}{unit}"
