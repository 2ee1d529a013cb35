"""scikit-learn's estimator checks that cannot apply to series, with why.

Each of these checks fits rows of 1 to 4 points (tabular data of a few
features). The trainer searches subsequence lengths of 5 points and more, so
fit refuses such series (a ValueError that says so). What each check guards
is tested on series by the package's own tests, named in its reason: for a
tree and for a forest, by the same tests or by tests named for each.
"""

_SHORT = "fits {data}, shorter than every searched length (5 points or more); on series: {ours}"

_CHECKS = [
    ("check_fit_score_takes_y", "3-point rows", "test_sklearn_use"),
    ("check_estimators_fit_returns_self", "2-point blobs", "test_sklearn_use"),
    ("check_pipeline_consistency", "3-point blobs", "test_refit_gives_the_same_model"),
    ("check_estimators_nan_inf", "3-point rows", "test_bad_input"),
    ("check_estimators_overwrite_params", "2-point blobs", "test_fit_leaves_params"),
    ("check_estimators_pickle", "3-point blobs", "test_pickle_round_trips"),
    ("check_classifier_data_not_an_array", "2-point rows", "test_input_forms"),
    ("check_classifiers_classes", "2-point blobs",
     "test_labels_give_the_{model}_of_their_integer_codes"),
    ("check_classifiers_train", "2-point blobs", "test_predictions_match_classify"),
    ("check_supervised_y_2d", "3-point rows", "test_input_forms"),
    ("check_methods_sample_order_invariance", "3-point rows", "test_predict_by_series"),
    ("check_methods_subset_invariance", "3-point rows", "test_predict_by_series"),
    ("check_fit2d_1feature", "1-point rows", "test_bad_input"),
    ("check_dict_unchanged", "3-point rows", "test_predict_by_series"),
    ("check_dont_overwrite_parameters", "3-point rows", "test_fit_leaves_params"),
    ("check_fit_idempotent", "2-point rows", "test_refit_gives_the_same_model"),
    ("check_fit_check_is_fitted", "2-point rows", "test_bad_input"),
    ("check_n_features_in", "2-point rows", "test_input_forms"),
    ("check_fit2d_predict1d", "3-point rows", "test_bad_input"),
]


def xfail_checks(model):
    """The _xfail_checks tag of an estimator of model ("tree" or "forest")."""
    return {
        name: _SHORT.format(data=data, ours=ours.format(model=model))
        for name, data, ours in _CHECKS
    }
