/* Marks the page as ready once it has loaded. */
/* global util */
window.addEventListener('load', function () {
    var status = util.byId('status');
    if (status) {
        status.textContent = 'ready';
    }
});
