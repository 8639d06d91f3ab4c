/* Small helpers shared by the pages. */
/* exported util */
var util = {
    byId: function (id) {
        return document.getElementById(id);
    }
};
