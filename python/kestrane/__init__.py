"""Kestrane's shapelet trees and forests as scikit-learn estimators, grown
in-process by the programs' own code."""
from ._core import __version__
from ._forest import ForestTree, ShapeletForestClassifier
from ._load import load
from ._tree import Node, ShapeletTreeClassifier
from ._warning import KestraneWarning

__all__ = [
    "ForestTree",
    "KestraneWarning",
    "Node",
    "ShapeletForestClassifier",
    "ShapeletTreeClassifier",
    "load",
]
