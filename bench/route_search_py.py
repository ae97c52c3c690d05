"""The route searches written plainly in Python (numpy, shapely, networkx,
scipy): the reference for the route fixtures and the baseline of the route
benchmarks. Grids are (x0, y0, step, rows, cols, Z) with node (r, c) at
(x0 + c * step, y0 + r * step)."""
import math

import networkx as nx
import numpy as np
from scipy.interpolate import splev, splprep
from shapely.geometry import LineString, Point
from shapely.prepared import prep


def grid_arrays(x0, y0, step, rows, cols, Z):
    xs = x0 + np.arange(cols) * step
    ys = y0 + np.arange(rows) * step
    XI, YI = np.meshgrid(xs, ys)
    return XI, YI, np.asarray(Z, dtype=float).reshape(rows, cols)


def get_grid_idx(pt, XI, YI, ZI):
    dist = (XI - pt[0]) ** 2 + (YI - pt[1]) ** 2
    return np.unravel_index(np.argmin(dist), ZI.shape)


def crosses_outline(p_poly):
    """Whether the straight move between two grid nodes meets the plot's
    outline or one of its holes."""
    walls = prep(p_poly.boundary)
    return lambda a, b: walls.intersects(LineString([a, b]))


def contour_graph(route_points, XI, YI, ZI, p_poly, status=None, whole_plot=False):
    if whole_plot:
        constrained_zone = p_poly
    else:
        guide_line = LineString([(p[0], p[1]) for p in route_points])
        constrained_zone = guide_line.buffer(20.0, resolution=16).intersection(p_poly)
    blocked = crosses_outline(p_poly)
    G = nx.Graph()
    rows, cols = ZI.shape
    dy, dx = np.gradient(ZI, 2.0)
    for r in range(rows):
        if status:
            status(f"Đang xử lý {r}/{rows} đoạn")
        for c in range(cols):
            if not constrained_zone.contains(Point(XI[r, c], YI[r, c])):
                continue
            for dr in range(-3, 4):
                for dc in range(-3, 4):
                    if dr == 0 and dc == 0:
                        continue
                    nr, nc = r + dr, c + dc
                    if not (0 <= nr < rows and 0 <= nc < cols):
                        continue
                    if not constrained_zone.contains(Point(XI[nr, nc], YI[nr, nc])):
                        continue
                    if blocked((XI[r, c], YI[r, c]), (XI[nr, nc], YI[nr, nc])):
                        continue
                    dist_h = math.sqrt((2 * (nr - r)) ** 2 + (2 * (nc - c)) ** 2)
                    slope = abs(ZI[nr, nc] - ZI[r, c]) / dist_h
                    move_vec = np.array([nc - c, nr - r])
                    avg_grad = np.array([(dx[r, c] + dx[nr, nc]) / 2, (dy[r, c] + dy[nr, nc]) / 2])
                    norm_m = np.linalg.norm(move_vec)
                    norm_g = np.linalg.norm(avg_grad)
                    dot_prod = abs(np.dot(move_vec, avg_grad)) / (norm_m * norm_g + 0.000001)
                    p_slope = 1.0 + (slope / 0.12) ** 4
                    p_contour = 1.0 + dot_prod * 150.0
                    G.add_edge((r, c), (nr, nc), weight=(dist_h * p_contour) * p_slope)
    return G


def legs(route_points, XI, YI, ZI, G, whole_plot=None):
    """The legs joined; a leg that G holds no path for is searched again in
    the graph whole_plot() gives, when given."""
    full = []
    for i in range(len(route_points) - 1):
        s = tuple(int(v) for v in get_grid_idx(route_points[i], XI, YI, ZI))
        e = tuple(int(v) for v in get_grid_idx(route_points[i + 1], XI, YI, ZI))
        try:
            sub = nx.astar_path(G, s, e, heuristic=lambda a, b: 0, weight="weight")
        except nx.NetworkXNoPath:
            if whole_plot is None:
                raise
            sub = nx.astar_path(whole_plot(), s, e, heuristic=lambda a, b: 0, weight="weight")
        full.extend(sub if i == 0 else sub[1:])
    return full


def smooth(points, s):
    x, y, z = zip(*points)
    tck, _ = splprep([x, y, z], s=s)
    u = np.linspace(0, 1, len(points) * 5)
    fx, fy, fz = splev(u, tck)
    return list(zip(fx, fy, fz))


def calculate_contour_path(route_points, XI, YI, ZI, p_poly, status=None):
    G = contour_graph(route_points, XI, YI, ZI, p_poly, status)
    whole = []

    def whole_plot():
        if not whole:
            whole.append(contour_graph(route_points, XI, YI, ZI, p_poly, status, whole_plot=True))
        return whole[0]

    try:
        chain = legs(route_points, XI, YI, ZI, G, whole_plot)
        raw = [(XI[r, c], YI[r, c], ZI[r, c]) for r, c in chain]
        return [{"name": "Master_Route", "path": smooth(raw, 10.0)}], chain
    except Exception:
        return None, None


SCENARIOS = [
    {"name": "Doc_Thap_1", "slope_p": 200, "dist_w": 1.0},
    {"name": "Doc_Thap_2", "slope_p": 150, "dist_w": 1.2},
    {"name": "Doc_Thap_3", "slope_p": 100, "dist_w": 1.5},
    {"name": "Ky_Thuat_4", "slope_p": 60, "dist_w": 3.0},
    {"name": "Ky_Thuat_5", "slope_p": 40, "dist_w": 5.0},
    {"name": "Ky_Thuat_6", "slope_p": 30, "dist_w": 7.0},
    {"name": "Duong_Thang_7", "slope_p": 10, "dist_w": 15.0},
    {"name": "Duong_Thang_8", "slope_p": 5, "dist_w": 25.0},
    {"name": "Duong_Thang_9", "slope_p": 2, "dist_w": 40.0},
    {"name": "Duong_Thang_10", "slope_p": 0, "dist_w": 60.0},
]


def calculate_optimal_paths_v2(route_points, XI, YI, ZI, p_poly, config):
    line = LineString(route_points)
    constrained_zone = line.buffer(120, resolution=16).intersection(p_poly)
    blocked = crosses_outline(p_poly)
    G = nx.Graph()
    rows, cols = ZI.shape
    slope_penalty = config["slope_p"]
    dist_weight = config["dist_w"]
    for r in range(rows):
        for c in range(cols):
            if not constrained_zone.contains(Point(XI[r, c], YI[r, c])):
                continue
            for dr in range(-3, 4):
                for dc in range(-3, 4):
                    if dr == 0 and dc == 0:
                        continue
                    nr, nc = r + dr, c + dc
                    if not (0 <= nr < rows and 0 <= nc < cols):
                        continue
                    if not constrained_zone.contains(Point(XI[nr, nc], YI[nr, nc])):
                        continue
                    if blocked((XI[r, c], YI[r, c]), (XI[nr, nc], YI[nr, nc])):
                        continue
                    dist_h = math.sqrt((XI[nr, nc] - XI[r, c]) ** 2 + (YI[nr, nc] - YI[r, c]) ** 2)
                    slope = abs(ZI[nr, nc] - ZI[r, c]) / dist_h
                    weight = dist_h * dist_weight + (slope * slope_penalty) * 200
                    G.add_edge((r, c), (nr, nc), weight=weight)
    try:
        full_path = []
        for i in range(len(route_points) - 1):
            s = tuple(int(v) for v in get_grid_idx(route_points[i], XI, YI, ZI))
            e = tuple(int(v) for v in get_grid_idx(route_points[i + 1], XI, YI, ZI))
            sub = nx.astar_path(G, s, e, weight="weight")
            full_path.extend(sub if i == 0 else sub[1:])
        return [(XI[r, c], YI[r, c], ZI[r, c]) for r, c in full_path]
    except Exception:
        return None


def smooth_path(path_pts):
    if len(path_pts) < 4:
        return path_pts
    try:
        return smooth(path_pts, 3.0)
    except Exception:
        return path_pts


def generate_10_scenarios(route_points, XI, YI, ZI, p_poly, log=None):
    out = []
    for cfg in SCENARIOS:
        if log:
            log(f"Đang dựng cho kịch bản {cfg}")
        path = calculate_optimal_paths_v2(route_points, XI, YI, ZI, p_poly, cfg)
        if path:
            out.append({"name": cfg["name"], "path": smooth_path(path)})
    return out
