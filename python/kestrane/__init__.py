"""Kestrane's shapelet trees as scikit-learn estimators, grown in-process by
the trainer's own code."""
from ._load import load
from ._tree import Node, ShapeletTreeClassifier

__all__ = ["Node", "ShapeletTreeClassifier", "load"]
